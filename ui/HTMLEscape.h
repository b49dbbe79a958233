// Plain text made safe to put inside markup: programme and channel texts from the listings
// servers go into the HTML of tooltips and popups only through this.
#pragma once
#include <string>

// The text with "&", "<", ">", '"' and "'" written as the references "&amp;", "&lt;", "&gt;",
// "&quot;" and "&#39;", so it shows as it stands in text and in quoted attribute values.
// Every other byte, UTF-8 sequences included, is kept.
std::string EscapeHTML(const std::string& strText);
