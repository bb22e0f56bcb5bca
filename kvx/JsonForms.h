#pragma once

// JSON forms of the board database records, as the database backups write them. Every leaf is
// a string: enumerations by display text, numbers in decimal; an empty set stays null.
//
// The readers (from_json) are the inverse of the writers. Refused texts throw kvx_error 574;
// a JSON value of the wrong kind or a missing member throws the JSON library's exception.

#include "kvx/BoardConfig.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Calibration.h"
#include "kvx/Electrical.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace kvx {

// A value that its stream output cannot name throws std::ios_base::failure.
void to_json(nlohmann::json& j, channel_t value);
void to_json(nlohmann::json& j, coupling_t value);
void to_json(nlohmann::json& j, impedance_t value);
void to_json(nlohmann::json& j, input_range_t value);
void to_json(nlohmann::json& j, config_db_id_t value);
void to_json(nlohmann::json& j, calibration_db_id_t value);
void to_json(nlohmann::json& j, calibration_db_type_t value);
void to_json(nlohmann::json& j, const board_config_value_t& value);
void to_json(nlohmann::json& j, const calibration_value_t& value);
// {"id", "value"}
void to_json(nlohmann::json& j, const board_config_entry_t& entry);
// {"channels", "couplings", "id", "impedances", "input_ranges", "max", "min", "type"}
void to_json(nlohmann::json& j, const calibration_info_t& info);
// {"info", "value"}
void to_json(nlohmann::json& j, const calibration_entry_t& entry);

// Any of a record's narrow names is accepted.
void from_json(const nlohmann::json& j, channel_t& value);
void from_json(const nlohmann::json& j, coupling_t& value);
void from_json(const nlohmann::json& j, impedance_t& value);
void from_json(const nlohmann::json& j, input_range_t& value);
void from_json(const nlohmann::json& j, config_db_id_t& value);
void from_json(const nlohmann::json& j, calibration_db_id_t& value);
void from_json(const nlohmann::json& j, calibration_db_type_t& value);
void from_json(const nlohmann::json& j, board_config_entry_t& entry);
void from_json(const nlohmann::json& j, calibration_info_t& info);
void from_json(const nlohmann::json& j, calibration_entry_t& entry);

// A value's text is read by the kind that its item or type gives.
board_config_value_t parse_board_config_value(config_db_id_t item, std::string_view text);
calibration_value_t parse_calibration_value(calibration_db_type_t type, std::string_view text);

} // namespace kvx
