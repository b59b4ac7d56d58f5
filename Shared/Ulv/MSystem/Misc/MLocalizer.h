// The localizer: replaces the references "\xA7L<key>" in texts shown to the player by
// the strings the current string tables give for the keys, fills in their parameters
// and repeats until no reference is left.
//
// Markup (the marker is the section sign, byte 0xA7, in 8-bit and 16-bit text alike):
//   "\xA7L" KEY            a reference; the key runs to the end of the text, the next
//                          marker or the next space, at most 251 characters.
//   "\xA7p" C TEXT         a parameter of the reference before it (C is any character);
//                          the text runs to the next marker; at most 16 are kept.
//   "\xA7pq"               ends the parameter list.
//   "\xA7p" DIGIT          in a localized string: the place of parameter DIGIT.
//
// The string tables are the children of "STRINGTABLES" under the registry root of the
// object registered as "SYSTEM"; tables added later override earlier ones.
#ifndef MLOCALIZER_H
#define MLOCALIZER_H

#include "MRTC_Str.h"

class CRegistry;

// The object registered as "SYSTEM" hands out its registry root through this
// interface (the system object derives from it). Without such an object the
// localizer finds no string tables and shows every key as its own name.
class ILocalizeRegistryOwner
{
public:
	virtual ~ILocalizeRegistryOwner() {}
	// The registry root (not owned by the caller), or null when it has none.
	virtual CRegistry* Localize_GetRegistryRoot() = 0;
};

enum
{
	LOCALIZE_MARKER = 0xA7,     // the markup character
	LOCALIZE_MAXKEYLEN = 251,   // longest key in characters
	LOCALIZE_MAXPARAMS = 16,    // parameters kept per reference
	LOCALIZE_BUFFERLEN = 1024,  // working length in characters, terminator included
	LOCALIZE_MAXPASSES = 64,    // passes at most; a text whose references form a cycle stops there
};

// Localizes _pSource into the caller's buffer _pDest of _Length 16-bit characters
// (at most _Length - 1 characters and a terminator are written; longer results are
// cut). _Length <= 0 writes nothing. A null source gives the empty text. Raises
// "Too long localization key name (...)" for a key of 252 characters or more.
void Localize_Str(const wchar* _pSource, wchar* _pDest, int _Length);
// The same for 8-bit text: at most 1023 characters of the source are taken.
void Localize_Str(const char* _pSource, wchar* _pDest, int _Length);
// The same for a string of either width.
void Localize_Str(CStr _Source, wchar* _pDest, int _Length);
// The localized text as a 16-bit string (at most 1023 characters).
CStr Localize_Str(CStr _Source);

// True when the text holds "\xA7L" (null holds nothing).
bool Localize_HasKey(const char* _pStr);
bool Localize_HasKey(const wchar* _pStr);
bool Localize_HasKey(CStr _Str);

// The localized string of a key (names compared without regard to case), searching
// the tables from the last to the first; the key itself when no table has it.
CStr Localize_FindKeyValue(const char* _pKey);
// Whether any string table holds the key.
bool Localize_KeyExists(const char* _pKey);

// Reads the key that starts at _pSrc (just after "\xA7L") into _pKey (room for
// LOCALIZE_MAXKEYLEN + 1 characters; 16-bit characters above 255 become '?') and
// returns the number of source characters it takes. Raises "Too long localization key
// name (...)" for 252 characters or more.
int Localize_GetKey(const wchar* _pSrc, char* _pKey);
// Reads the parameters that start at _pSrc (just after the key) into _plParams
// (LOCALIZE_MAXPARAMS entries; further parameters are skipped) and returns the number
// of source characters taken, "\xA7pq" included; *_pnParams gets the count kept.
int Localize_GetParams(const wchar* _pSrc, CStr* _plParams, int* _pnParams);
// One pass: copies _pSrc to _pDest (room for _Length characters, _Length >= 1)
// replacing each reference by its string and dropping "\xA7p" markers outside
// references. Returns the number of characters written (terminator not counted).
int Localize_SubstituteKeys(const wchar* _pSrc, wchar* _pDest, int _Length);

#endif
