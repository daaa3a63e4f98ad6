#pragma once

// A document read by a real XML parser (expat) into a small tree, for the
// tests of the SVG and HTML writers. Parsing fails on anything that is not
// well-formed.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TessarelImpl::test {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // the character data directly inside
    std::vector<std::unique_ptr<XmlElement>> children;

    std::string attribute(const std::string& key) const {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::string() : found->second;
    }
    bool hasClass(const std::string& cls) const;
    // Every element below this one (depth first) that `match` accepts.
    template <typename Match>
    void collect(Match&& match, std::vector<const XmlElement*>& found) const {
        for (const auto& child : children) {
            if (match(*child))
                found.push_back(child.get());
            child->collect(match, found);
        }
    }
    std::vector<const XmlElement*> byClass(const std::string& cls) const;
    std::vector<const XmlElement*> byName(const std::string& name) const;
    // All character data inside, children included.
    std::string allText() const;
};

struct XmlDocument {
    std::unique_ptr<XmlElement> root;
    std::string error;  // "line 3: not well-formed (invalid token)"; empty when parsed
};

XmlDocument parseXml(const std::string& text);

}  // namespace TessarelImpl::test
