// A small JSON reader for test reference files (reference-energies.json of
// the shared data): the whole document into a tree, objects keeping the
// order of their members.  Enough of RFC 8259 for data files: no comments,
// \uXXXX escapes outside the basic plane are kept as two 3-byte sequences.
#ifndef TAVIR_TEST_COMMON_JSON_H
#define TAVIR_TEST_COMMON_JSON_H

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tavirtest {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                                   // String
    std::vector<Json> items;                            // Array
    std::vector<std::pair<std::string, Json>> members;  // Object, in file order

    // The member key of an object; null when absent or not an object.
    const Json* get(const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
    // Every value stored under key anywhere below, in document order.
    void findAll(const std::string& key, std::vector<const Json*>* out) const
    {
        for (const auto& m : members) {
            if (m.first == key) out->push_back(&m.second);
            m.second.findAll(key, out);
        }
        for (const Json& i : items) i.findAll(key, out);
    }
    // The first value stored under key in document order; null when none.
    const Json* findFirst(const std::string& key) const
    {
        std::vector<const Json*> all;
        findAll(key, &all);
        return all.empty() ? nullptr : all.front();
    }
};

namespace jsondetail {

struct Parser {
    const std::string& s;
    size_t p = 0;
    std::string err;

    void ws() { while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) p++; }
    bool fail(const char* what)
    {
        if (err.empty()) err = std::string(what) + " at offset " + std::to_string(p);
        return false;
    }
    bool lit(const char* w)
    {
        const std::string t(w);
        if (s.compare(p, t.size(), t) != 0) return fail("bad literal");
        p += t.size();
        return true;
    }
    static void utf8(unsigned c, std::string* o)
    {
        if (c < 0x80) { o->push_back((char)c); return; }
        if (c < 0x800) { o->push_back((char)(0xC0 | (c >> 6))); o->push_back((char)(0x80 | (c & 0x3F))); return; }
        o->push_back((char)(0xE0 | (c >> 12)));
        o->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        o->push_back((char)(0x80 | (c & 0x3F)));
    }
    bool str(std::string* o)
    {
        if (p >= s.size() || s[p] != '"') return fail("string expected");
        for (p++; p < s.size() && s[p] != '"'; p++) {
            if ((unsigned char)s[p] < 0x20) return fail("control character in string");
            if (s[p] != '\\') { o->push_back(s[p]); continue; }
            if (++p >= s.size()) break;
            const char e = s[p];
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            const char* at = e ? std::strchr(from, e) : nullptr;
            if (at) { o->push_back(to[at - from]); continue; }
            if (e != 'u' || p + 4 >= s.size()) return fail("bad escape");
            char hex[5] = {s[p + 1], s[p + 2], s[p + 3], s[p + 4], 0};
            char* end = nullptr;
            const unsigned long c = std::strtoul(hex, &end, 16);
            if (end != hex + 4) return fail("bad \\u escape");
            utf8((unsigned)c, o);
            p += 4;
        }
        if (p >= s.size()) return fail("unterminated string");
        p++;
        return true;
    }
    bool value(Json* v, int depth)
    {
        if (depth > 200) return fail("nesting too deep");
        ws();
        if (p >= s.size()) return fail("value expected");
        const char c = s[p];
        if (c == '{') {
            v->kind = Json::Object;
            p++;
            ws();
            if (p < s.size() && s[p] == '}') { p++; return true; }
            for (;;) {
                std::string key;
                ws();
                if (!str(&key)) return false;
                ws();
                if (p >= s.size() || s[p] != ':') return fail("':' expected");
                p++;
                v->members.emplace_back(key, Json());
                if (!value(&v->members.back().second, depth + 1)) return false;
                ws();
                if (p < s.size() && s[p] == ',') { p++; continue; }
                if (p < s.size() && s[p] == '}') { p++; return true; }
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v->kind = Json::Array;
            p++;
            ws();
            if (p < s.size() && s[p] == ']') { p++; return true; }
            for (;;) {
                v->items.emplace_back();
                if (!value(&v->items.back(), depth + 1)) return false;
                ws();
                if (p < s.size() && s[p] == ',') { p++; continue; }
                if (p < s.size() && s[p] == ']') { p++; return true; }
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') { v->kind = Json::String; return str(&v->text); }
        if (c == 't') { v->kind = Json::Bool; v->boolean = true; return lit("true"); }
        if (c == 'f') { v->kind = Json::Bool; return lit("false"); }
        if (c == 'n') return lit("null");
        char* end = nullptr;
        v->number = std::strtod(s.c_str() + p, &end);
        if (end == s.c_str() + p || !(c == '-' || (c >= '0' && c <= '9'))) return fail("bad number");
        v->kind = Json::Number;
        p = (size_t)(end - s.c_str());
        return true;
    }
};

}  // namespace jsondetail

// Parses a whole document; false with the reason and offset in *err.
inline bool parseJson(const std::string& text, Json* out, std::string* err = nullptr)
{
    jsondetail::Parser ps{text};
    *out = Json();
    bool ok = ps.value(out, 0);
    ps.ws();
    if (ok && ps.p != text.size()) ok = ps.fail("text after the document");
    if (err) *err = ps.err;
    return ok;
}

// Reads and parses a file; false (the reason in *err) when it cannot be read
// or is not JSON.
inline bool readJsonFile(const std::string& path, Json* out, std::string* err = nullptr)
{
    std::string text;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        if (err) *err = "cannot open " + path;
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) text.append(buf, n);
    std::fclose(fp);
    return parseJson(text, out, err);
}

}  // namespace tavirtest

#endif
