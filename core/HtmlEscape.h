#pragma once

#include <string>
#include <string_view>

// Text for an HTML document: every outside text a report inserts (device and plugin names,
// serials, file names, database values) goes through HtmlEscape, so none of it can become
// markup. The report's own markup is written as it stands.
std::string HtmlEscape(std::string_view text);

// A path for an image or link address: bytes other than letters, digits, "-._~/" become %XX,
// so spaces, "#", "?" and non-ASCII names survive the trip through a URL.
std::string PercentEncodePath(std::string_view path);
