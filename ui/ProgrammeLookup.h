// The programme information service's page for a programme, opened from the name link of the
// programme list popup.
#pragma once
#include <string>

class CProgramme;

// "https://<information host>/QVLookup.asp?c=<channel>&g=<category>&p=<programme>&n=<name>&r=n".
std::string MakeProgrammeLookupAddress(const CProgramme& programme);
// The text percent-encoded for a query value: letters, digits and "-._~" stay, every other
// byte (UTF-8 bytes of 0x80 and above included) becomes "%XX", so a space is "%20".
std::string PercentEncode(const std::string& strText);
