// Reads a crash page as a browser and the report service would: the values of its form fields,
// the report's elements and stacks with the references decoded, and a check that the page is
// well-formed markup whose every inserted text stayed text.
#pragma once
#include <string>
#include <vector>

// Decodes &amp; &lt; &gt; &quot; &#39; and numeric references (&#233; &#x41;) into UTF-8.
std::string DecodeReferences(const std::string& text);

// The decoded value of the form field named so ("reason", "productname", ...); "<missing>"
// when the page has no such field.
std::string FieldValue(const std::string& page, const std::string& name);

// The decoded text of the first report element of that name ("reason", "windows-version"),
// "<missing>" when there is none.
std::string ReportElement(const std::string& page, const std::string& name);

// Every "stack" of the report, in order, each as its decoded "stack-item" texts.
std::vector<std::vector<std::string>> ReportStacks(const std::string& page);

// Problems of the markup, "" when none: a tag that does not parse, an attribute value that is
// not quoted with ' or holds a '<', an '&' that starts no reference, a '<' or '>' in text
// outside the report's text area, elements that are not closed in order (a <p> may end where
// the next block starts, as HTML allows), text area content holding a tag's end.
std::string MarkupProblems(const std::string& page);
