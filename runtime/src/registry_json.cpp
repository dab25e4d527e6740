/*
 * Builds one JSON array by appending to a single string, with an object for each registration in
 * the order the host holds them. Global methods are written directly, classes and extensions
 * through AppendClass. The helpers share no state but the text so far: AppendField looks at its
 * last character to decide on a comma, so an object's opening brace must be in place before its
 * first field.
 */
#include "registry_json.h"

#include <cstdio>

namespace qzruntime {

void AppendJSONText(std::string &out, std::string_view text) {
    out += '"';
    // Read as unsigned so that bytes from 0x80 up are not negative and taken for control
    // characters; they pass through unchanged, which keeps UTF-8 text as it is.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

namespace {

// A null pointer becomes the bare word null, which keeps it apart from an empty text, written as
// two quotes.
void AppendString(std::string &out, const char *text) {
    if (text)
        AppendJSONText(out, text);
    else
        out += "null";
}

void AppendField(std::string &out, const char *name) {
    // No comma directly after an opening brace. `out` must not be empty, as back() needs a
    // character.
    if (out.back() != '{')
        out += ", ";
    AppendString(out, name);
    out += ": ";
}

const char *AccessName(QZHandler handler) {
    // A marker, not a function to call, so it is compared before the plain null test and gets its
    // own name.
    if (handler == QZ_STANDARD_ACCESS)
        return "standard";
    return handler ? "handler" : "none";
}

const char *MethodDeclaration(const ClassDescription &description, int32_t recordSize, int32_t index) {
    // Records of 12 bytes have the older layout. The array has to be indexed through the matching
    // type, or both the step between records and the place of the declaration would be wrong.
    if (recordSize == 12)
        return reinterpret_cast<const OldMethodDescription *>(description.methods)[index].declaration;
    return description.methods[index].declaration;
}

// Writes only the fields; the caller puts the braces around them.
void AppendClass(std::string &out, const Registration &entry) {
    const ClassDescription &d = *entry.classDescription;
    AppendField(out, "kind");
    AppendString(out, entry.kind == Registration::Class ? "class" : "extension");
    AppendField(out, "name");
    AppendString(out, d.className);
    AppendField(out, "superclass");
    AppendString(out, d.superclassName);
    AppendField(out, "dataSize");
    out += std::to_string(d.dataSize);
    AppendField(out, "dataOffset");
    out += std::to_string(d.dataOffset);
    AppendField(out, "methodRecordSize");
    out += std::to_string(entry.methodRecordSize);
    AppendField(out, "hasConstructor");
    out += d.constructor ? "true" : "false";
    AppendField(out, "hasDestructor");
    out += d.destructor ? "true" : "false";
    AppendField(out, "reservedText");
    AppendString(out, d.reservedText);

    AppendField(out, "properties");
    out += '[';
    // A null table gives an empty array whatever its count says; methods and constants below work
    // the same way.
    for (int32_t i = 0; d.properties && i < d.propertyCount; ++i) {
        const PropertyDescription &p = d.properties[i];
        // The brace comes last in both cases, so the first AppendField adds no comma of its own.
        out += i ? ", {" : "{";
        AppendField(out, "name");
        AppendString(out, p.propertyName);
        AppendField(out, "type");
        AppendString(out, p.typeName);
        AppendField(out, "getter");
        AppendString(out, AccessName(p.getter));
        AppendField(out, "setter");
        AppendString(out, AccessName(p.setter));
        AppendField(out, "fieldOffset");
        out += std::to_string(p.fieldOffset) + "}";
    }
    out += ']';

    AppendField(out, "methods");
    out += '[';
    for (int32_t i = 0; d.methods && i < d.methodCount; ++i) {
        if (i)
            out += ", ";
        AppendString(out, MethodDeclaration(d, entry.methodRecordSize, i));
    }
    out += ']';

    AppendField(out, "constants");
    out += '[';
    for (int32_t i = 0; d.constants && i < d.constantCount; ++i) {
        if (i)
            out += ", ";
        AppendString(out, d.constants[i].declaration);
    }
    out += ']';
}

}  // namespace

std::string RegisteredJSON(const qzh_host &host) {
    std::string out = "[";
    bool first = true;
    for (const Registration &entry : host.registrations) {
        out += first ? "{" : ", {";
        first = false;
        // This kind is described by methodDescription; the other kinds are read through
        // classDescription.
        if (entry.kind == Registration::GlobalMethod) {
            AppendField(out, "kind");
            AppendString(out, "method");
            AppendField(out, "declaration");
            AppendString(out, entry.methodDescription->declaration);
            AppendField(out, "methodRecordSize");
            out += std::to_string(entry.methodRecordSize);
        } else {
            AppendClass(out, entry);
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace qzruntime
