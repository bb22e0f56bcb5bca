#pragma once

#include "core/IdValue.h"
#include "kvx/Electrical.h"

#include <map>
#include <vector>

class CBoard;

// The valid impedances, in their list order, at which the board has at least one input range.
std::vector<kvx::impedance_t> GetSupportedImpedances(CBoard& board);

// The rows of the impedance option table at which the board has input ranges, by ohms; of two
// rows with the same ohms the first counts.
std::map<double, CIdValue<double>> GetImpedanceChoices(CBoard& board);
