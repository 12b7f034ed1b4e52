// Results on standard output, as human lines or as one JSON object per
// line; failures of the human form go to standard error.
#ifndef ZEV_TOOL_OUTPUT_H
#define ZEV_TOOL_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace zev_tool {

// One member of a JSON object, its value already in JSON form.
struct Field {
    std::string key;
    std::string json;
};

// `text` with every byte that would not show as itself on a terminal (a
// control byte such as NUL, DEL, or a byte that is not part of valid UTF-8)
// written as \xHH, so that a message shows what it quotes whole.
std::string visible(const std::string& text);

Field number_field(const std::string& key, uint64_t value);
Field double_field(const std::string& key, double value);
Field string_field(const std::string& key, const std::string& value);

struct Result {
    uint32_t unit = 0;
    // The command's name ("read", "scan").
    std::string call;
    bool ok = false;
    // The human line, e.g. "unit 3: read 0x1A2B (6699)"; on failure what
    // failed, e.g. "unit 3: read".
    std::string text;
    // Why it failed.
    std::string error;
    // Where the command came from in a script, for human failure lines.
    std::string where;
    // JSON members after "ok".
    std::vector<Field> fields;
};

class Reporter {
  public:
    explicit Reporter(bool json) : json_(json) {}

    bool json() const { return json_; }

    // Prints a result: a JSON line, the human line on standard output, or
    // "zev: ... failed: why" on standard error. Flushed at once.
    void result(const Result& result) const;

    // A human line that has no JSON form (a table heading); nothing in JSON
    // mode.
    void line(const std::string& text) const;

    // A JSON object of the given members, for results of another shape
    // than Result (a scanned device). Flushed at once.
    void object(const std::vector<Field>& fields) const;

  private:
    bool json_;
};

} // namespace zev_tool

#endif
