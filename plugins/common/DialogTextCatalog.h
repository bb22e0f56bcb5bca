#pragma once

#include "platform/ui/TextCatalog.h"

#include <span>

// The text catalog of a plugin dialog's static table of texts, made on its first use and kept
// while the library is mapped (dialogs may outlive a close). UI thread.
const platform::TextCatalog& DialogTextCatalog(std::span<const KorvelResDialogText> texts);
