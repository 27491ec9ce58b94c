// A text description read whole as a tree (values, records of named fields,
// lists) with the line of each node, and a reader of typed fields that keeps
// the first problem with its line. The data tools build their outputs from
// these trees.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Yx::textnode {

struct NodeField;

// The text as a tree: a value, a record of named fields, or a list. The
// fields are a struct of their own, not pairs: a pair of a type still being
// defined is refused by some standard libraries.
struct Node {
    enum Kind { Value, Record, List } kind = Value;
    std::string text;
    std::vector<NodeField> fields;
    std::vector<Node> items;
    uint32_t line = 0;

    const Node* Field(const char* name) const;
};

struct NodeField {
    NodeField(std::string key, Node value) : key(std::move(key)), value(std::move(value)) {}
    std::string key;
    Node value;
};

inline const Node* Node::Field(const char* name) const {
    for (const auto& field : fields) {
        if (field.key == name) {
            return &field.value;
        }
    }
    return nullptr;
}

// The whole file at path into out; false when it cannot be read.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

// Reads "<Type> { fields }": type and root, or false with message
// "<what>:<line>: <problem>".
bool ParseDocument(const std::string& what, const std::string& text, std::string& type, Node& root,
                   std::string& message);

// Reads typed fields, keeping the first problem with its line.
class Reader {
public:
    explicit Reader(const std::string& what) : m_what(what) {}
    bool Ok() const { return m_message.empty(); }
    const std::string& Message() const { return m_message; }
    void Error(const Node& node, const std::string& text) {
        if (m_message.empty()) {
            m_message = m_what + ":" + std::to_string(node.line) + ": " + text;
        }
    }
    float Float(const Node& record, const char* name, float fallback, float min, float max) {
        const Node* node = record.Field(name);
        if (!node) {
            return fallback;
        }
        char* end = nullptr;
        const float value = std::strtof(node->text.c_str(), &end);
        if (node->kind != Node::Value || node->text.empty() || *end != '\0' || !std::isfinite(value) || value < min ||
            value > max) {
            Error(*node, std::string(name) + " must be a number in [" + Format(min) + ", " + Format(max) + "]");
            return fallback;
        }
        return value;
    }
    uint32_t Unsigned(const Node& record, const char* name, uint32_t fallback, uint32_t max) {
        return uint32_t(Float(record, name, float(fallback), 0.0f, float(max)));
    }
    std::string Text(const Node& record, const char* name, const char* fallback) {
        const Node* node = record.Field(name);
        if (!node) {
            return fallback;
        }
        if (node->kind != Node::Value) {
            Error(*node, std::string(name) + " must be a word or a string");
            return fallback;
        }
        return node->text;
    }
    const Node* List(const Node& record, const char* name) {
        const Node* node = record.Field(name);
        if (node && node->kind != Node::List) {
            Error(*node, std::string(name) + " must be a list");
            return nullptr;
        }
        return node;
    }
    void Only(const Node& record, std::initializer_list<const char*> keys) {
        for (const auto& field : record.fields) {
            bool known = false;
            for (const char* key : keys) {
                known = known || field.key == key;
            }
            if (!known) {
                Error(field.value, "unknown key " + field.key);
            }
        }
    }

private:
    static std::string Format(float value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }
    std::string m_what;
    std::string m_message;
};

}  // namespace Yx::textnode
