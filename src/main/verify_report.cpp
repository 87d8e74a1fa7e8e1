/*
 * Serialises the verify verdicts into one JSON document, with one row per target in input order
 * and each row's checks in their order. The top-level ok is the AND of every row's ok, so with no
 * targets it stays true.
 */
#include "main/verify_report.hpp"

namespace quorvel {

nlohmann::ordered_json verify_json(const std::vector<TargetVerdict>& targets) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    bool all_ok = true;
    for (const TargetVerdict& target : targets) {
        nlohmann::ordered_json checks = nlohmann::ordered_json::array();
        for (const VerifyCheck& check : target.checks) {
            nlohmann::ordered_json c;
            c["check"] = check.check;
            c["ok"] = check.ok;
            c["detail"] = check.detail;
            checks.push_back(std::move(c));
        }
        nlohmann::ordered_json row;
        row["target"] = target.target;
        row["destination"] = target.destination;
        row["checks"] = std::move(checks);
        row["ok"] = target.ok;
        rows.push_back(std::move(row));
        all_ok = all_ok && target.ok;
    }
    nlohmann::ordered_json doc;
    doc["targets"] = std::move(rows);
    doc["ok"] = all_ok;
    return doc;
}

}  // namespace quorvel
