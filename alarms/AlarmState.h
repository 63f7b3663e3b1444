#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace alarms {

// What became of each ringing (by its key): shown, dismissed or snoozed, and
// the time up to which every alarm was dealt with. Kept in
// $XDG_STATE_HOME/quillmark/alarms.json, written atomically, so that a
// restart rings nothing twice and a snooze outlives the program.
class AlarmState {
public:
    enum class Outcome { Rang, Dismissed, Snoozed };
    struct Entry {
        Outcome outcome = Outcome::Rang;
        double fireTime = 0;  // when the alarm was due
        double snoozedUntil = 0;
    };

    explicit AlarmState(std::filesystem::path file);

    // $XDG_STATE_HOME/quillmark/alarms.json (~/.local/state when unset or relative).
    static std::filesystem::path defaultPath();

    // Reads the file. A missing file is a first start (true, nothing known).
    // A broken one is reported once in `problem`, left as it is and never
    // written over in this run (false); the program then rings from memory.
    bool load(std::string& problem);
    // False with a reason when the file cannot be written (or is left alone as broken).
    bool save(std::string& problem) const;

    const std::filesystem::path& path() const { return m_path; }
    bool writable() const { return !m_broken; }

    const Entry* find(const std::string& key) const;
    void record(const std::string& key, Entry entry) { m_entries[key] = entry; }
    const std::map<std::string, Entry>& entries() const { return m_entries; }

    // Up to when every due alarm was shown (or counted as missed); absent before the first run.
    std::optional<double> checkedUntil() const { return m_checkedUntil; }
    void setCheckedUntil(double t) { m_checkedUntil = t; }

    // Forgets ringings due before `before` that are not snoozed.
    void prune(double before);

private:
    std::filesystem::path m_path;
    std::map<std::string, Entry> m_entries;
    std::optional<double> m_checkedUntil;
    bool m_broken = false;
};

} // namespace alarms
