// The layer's one person-facing interface: a dialog is a form of fields that a person fills in on the
// terminal, that scripted answers fill in, or that is cancelled when neither is there (qt/ui.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qtui {

struct Field {
    // Decimal: a number with a fraction, held as 16.16 fixed point (minimum and maximum too).
    enum class Kind { Integer, Choice, Flag, Decimal };
    std::string key;    // its name in scripted answers
    std::string label;  // what the terminal shows
    Kind kind = Kind::Integer;
    int64_t minimum = 0;               // Integer
    int64_t maximum = 0;               // Integer
    std::vector<int64_t> allowed;      // Integer: when not empty, the only values taken
    std::vector<std::string> choices;  // Choice: the names, chosen by name or by number from 1
    std::vector<std::string> notes;    // Choice: what the terminal shows beside each name (optional)
    int64_t value = 0;                 // Integer value, Choice index from 0, Flag 0 or 1, Decimal 16.16
};

struct Form {
    std::string id;  // matched by the `form:` prefix of a scripted response
    std::string title;
    std::vector<Field> fields;
};

enum class Answer { Accepted, Cancelled };

// Shows the form; the fields' values change only when the answer is Accepted.
Answer Ask(Form &form);

// A value for the field from text (a number, a choice name or number, a flag word); false when the
// text does not fit the field.
bool ParseValue(const Field &field, const std::string &text, int64_t *value);

// The terminal side, used when stdin and stdout are terminals.
Answer AskOnTerminal(Form &form);

}  // namespace qtui
