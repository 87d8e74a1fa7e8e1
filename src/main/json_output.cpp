/*
 * Writes one JSON document as indented text through out::line.
 */
#include "main/json_output.hpp"

#include "platform/output.hpp"

namespace quorvel {

void print_json(const nlohmann::ordered_json& doc) {
    out::line(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace quorvel
