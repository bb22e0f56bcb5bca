#include "calibration/engine/AcquisitionSetup.h"

#include "acquisition/IFrameTarget.h"
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"

int FirstScaleNotBelow(const CArrayIdValue<double>& table, double wanted)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!(table[i].m_value < wanted)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SetHorizontalScale(double secondsPerDivision)
{
    CGlobal& global = CGlobal::Instance();
    const int item = FirstScaleNotBelow(global.TimeDivTable, secondsPerDivision);
    if (item < 0) {
        throw Tchar_exception("No fitting horizontal scale detected.");
    }
    CConfig& config = CConfig::Instance();
    config.HorzScaleListItem = item;
    config.SecondsPerDivision = global.TimeDivTable[static_cast<std::size_t>(item)].m_value;
    CBoardSystem* system = global.m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    if (engine && engine->Canvas) {
        engine->Canvas->UpdateHorizontalSpan(false);
    }
}
