#pragma once
// A destination held in memory: what it lists and which steps fail are set
// by the test, what was asked of it is recorded.
#include <optional>
#include <string>
#include <vector>

#include "destination/destination.hpp"

namespace quorvel::fakes {

class FakeDestination final : public destination::Destination {
public:
    explicit FakeDestination(const config::Target& target) : Destination(target) {}

    // Set by the test.
    snapshots::DestinationListing listing;
    std::optional<std::string> listing_error;
    std::optional<std::string> clean_error;
    std::size_t cleaned = 0;
    std::optional<std::string> delete_error;  // the first deletion fails with it
    std::string made = "2030-01-01T00-00-00";
    std::optional<std::string> backup_error;
    std::vector<std::string> unreadable;  // the backup's snapshot is partial without them
    // When set, each step asked of the destination is appended to it.
    std::vector<std::string>* steps = nullptr;

    // Recorded.
    int clean_calls = 0;
    std::vector<std::string> deleted;
    std::vector<std::string> swept;  // leftovers of earlier deletions removed
    int delete_calls = 0;

    [[nodiscard]] std::string label() const override { return "fake"; }
    Result<snapshots::DestinationListing> list_snapshots() override {
        step("list");
        if (listing_error) return fail(*listing_error);
        return listing;
    }
    Result<std::size_t> clean_interrupted() override {
        ++clean_calls;
        step("clean");
        if (clean_error) return fail(*clean_error);
        return cleaned;
    }
    Result<std::size_t> delete_snapshots(const std::vector<std::string>& names,
                                         const std::vector<std::string>& leftovers) override {
        ++delete_calls;
        step("delete");
        if (delete_error) return fail(*delete_error);
        deleted.insert(deleted.end(), names.begin(), names.end());
        swept.insert(swept.end(), leftovers.begin(), leftovers.end());
        return leftovers.size();
    }
    Result<std::uint64_t> check(const std::string& /*snapshot*/) override { return 0; }
    bool verify(destination::Checks& /*checks*/) override { return true; }
    Result<std::vector<snapshots::Entry>> list_files(const snapshots::ListRequest& /*request*/) override {
        return std::vector<snapshots::Entry>{};
    }
    Result<snapshots::RestoreCounts> restore(const snapshots::RestoreRequest& /*request*/) override {
        return snapshots::RestoreCounts{};
    }
    void close() override { step("close"); }

protected:
    [[nodiscard]] std::string stored_name(const std::string& source) const override { return source; }
    Result<snapshots::Made> back_up(bool dry_run, bool /*progress*/) override {
        step(dry_run ? "backup (dry run)" : "backup");
        if (backup_error) return fail(*backup_error);
        return snapshots::Made{made, unreadable};
    }

private:
    void step(const std::string& name) {
        if (steps != nullptr) steps->push_back(name);
    }
};

}  // namespace quorvel::fakes
