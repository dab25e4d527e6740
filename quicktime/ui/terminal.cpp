// The form on the terminal: one prompt per field (Return keeps the value shown), then a last question
// that saves or cancels. End of input cancels.
#include <cstdio>
#include <string>

#include "ui/form.h"

namespace qtui {
namespace {

// Reads a line of any length in pieces of up to 255 characters and drops the newline. A last line
// without a newline still counts; false means input ended with nothing read, while an empty line
// returns true.
bool ReadLine(std::string *line) {
    line->clear();
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        *line += buffer;
        if (!line->empty() && line->back() == '\n') {
            line->pop_back();
            return true;
        }
    }
    return !line->empty();
}

// A 16.16 value with as many decimals as it needs, up to five.
std::string DecimalText(int64_t value) {
    char text[48];
    // Five decimals tell neighbouring 16.16 values apart: their step is about 0.000015 and
    // rounding is off by at most 0.000005, so typing the shown text back gives the same value.
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value) / 65536.0);
    std::string shown = text;
    // 98304 prints as 1.50000 and becomes 1.5. The point stops this loop, so 10.00000 keeps the
    // zero of its 10.
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

std::string Shown(const Field &field, int64_t value) {
    switch (field.kind) {
    case Field::Kind::Integer: return std::to_string(value);
    case Field::Kind::Choice:
        // An index outside the list shows as "?" instead of reading past the names.
        return value >= 0 && value < static_cast<int64_t>(field.choices.size()) ? field.choices[size_t(value)] : "?";
    case Field::Kind::Flag: return value != 0 ? "yes" : "no";
    case Field::Kind::Decimal: return DecimalText(value);
    }
    return "";
}

// Prints the first part of the prompt and leaves the line open; AskOnTerminal adds the current
// value in brackets.
void Describe(const Field &field) {
    switch (field.kind) {
    case Field::Kind::Integer:
        if (!field.allowed.empty()) {
            std::printf("  %s (one of", field.label.c_str());
            for (int64_t allowed : field.allowed)
                std::printf(" %lld", static_cast<long long>(allowed));
            std::printf(")");
            break;
        }
        std::printf("  %s (%lld to %lld)", field.label.c_str(), static_cast<long long>(field.minimum),
                    static_cast<long long>(field.maximum));
        break;
    case Field::Kind::Choice:
        std::printf("  %s:", field.label.c_str());
        for (size_t i = 0; i < field.choices.size(); ++i) {
            std::printf(" %zu) %s", i + 1, field.choices[i].c_str());
            if (i < field.notes.size() && !field.notes[i].empty())
                std::printf(" (%s)", field.notes[i].c_str());
        }
        std::printf("\n   choice");
        break;
    case Field::Kind::Flag: std::printf("  %s (yes/no)", field.label.c_str()); break;
    case Field::Kind::Decimal:
        std::printf("  %s (%s to %s)", field.label.c_str(), DecimalText(field.minimum).c_str(),
                    DecimalText(field.maximum).c_str());
        break;
    }
}

}  // namespace

Answer AskOnTerminal(Form &form) {
    std::printf("\n%s\n", form.title.c_str());
    // Answers collect here, one per field in field order, and reach the form only after the final
    // yes, so end of input or a no leaves it as it was.
    std::vector<int64_t> values;
    for (const Field &field : form.fields) {
        int64_t value = field.value;
        for (;;) {
            Describe(field);
            std::printf(" [%s]: ", Shown(field, value).c_str());
            std::fflush(stdout);
            std::string line;
            if (!ReadLine(&line))
                return Answer::Cancelled;
            // A blank line keeps the value shown without checking it against the field's limits.
            if (line.find_first_not_of(" \t") == std::string::npos)
                break;
            if (ParseValue(field, line, &value))
                break;
            std::printf("  That value does not fit.\n");
        }
        values.push_back(value);
    }
    for (;;) {
        std::printf("Save these settings? (yes/no) [yes]: ");
        std::fflush(stdout);
        std::string line;
        if (!ReadLine(&line))
            return Answer::Cancelled;
        Field question;
        // A temporary Flag field lets ParseValue read the yes or no; a blank line leaves save at
        // 1, and an unknown word asks again.
        question.kind = Field::Kind::Flag;
        int64_t save = 1;
        if (line.find_first_not_of(" \t") != std::string::npos && !ParseValue(question, line, &save))
            continue;
        if (save == 0)
            return Answer::Cancelled;
        break;
    }
    for (size_t i = 0; i < values.size(); ++i)
        form.fields[i].value = values[i];
    return Answer::Accepted;
}

}  // namespace qtui
