#pragma once

#include "tools/bench/ui/BenchmarkTitlePage.h"

// The verification wizard's finish page (template 277): Back returns to the file page to check
// another file.
class CDvFinishPage : public CBenchmarkTitlePage
{
    Q_OBJECT
public:
    static constexpr int IDD = 277;
    CDvFinishPage();
    int OnWizardBack() override;
};
