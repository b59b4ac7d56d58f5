// The name generator: reads a name-definition file of syllable groups and builds
// random names from them, one group after the other, each group giving a random number
// of syllables. A syllable can cap how many syllables the group before it may give.
#ifndef NAMEGEN_H
#define NAMEGEN_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"

// One syllable of a group: its text and the most syllables the group before it may
// give once this syllable has been drawn.
class CSyllable
{
public:
	enum
	{
		NO_LIMIT = 999, // the limit of a syllable line without one
	};

	CStr m_Text;
	int32 m_Limit;

	CSyllable() : m_Limit(NO_LIMIT) {}
	CSyllable(const CStr& _Text, int32 _Limit) : m_Text(_Text), m_Limit(_Limit) {}
};

// A group of syllables: each name takes from it the minimum count plus a random part
// of the count range.
class CSyllableGroup : public CReferenceCount
{
public:
	int32 m_MinCount;
	int32 m_CountRange;
	TList_Vector<CSyllable> m_lSyllables; // in file order

	CSyllableGroup() : m_MinCount(0), m_CountRange(0) {}
};

class CNameGen : public CReferenceCount
{
public:
	enum
	{
		MAXGROUPCOUNT = 1000,      // a group's minimum count and range lie within +-this
		MAXNAMESYLLABLES = 100000, // the most syllables one name may be built from
		MAXNAMELEN = 65536,        // the longest name generated
	};

	TList_Vector<TPtr<CSyllableGroup>> m_lGroups; // in file order

	// Reads a definition file and appends its groups. Each line is trimmed; empty lines
	// are skipped. "GROUP,<min>,<range>" (first field exactly "GROUP") starts a group;
	// any other line "<text>[,<limit>]" adds a syllable (the text exactly as it stands
	// before the first comma; limit 999 when none is given) to the last group. Numbers
	// are C-notation integers (decimal, "0x" hex, leading-0 octal; bad text gives 0).
	// Raises CCException "No [GROUP] entry." for a syllable before the first group,
	// CCException for a minimum count or range outside -1000 to 1000, CCExceptionMemory
	// when a group cannot be allocated, and the file layer's exception when the file
	// cannot be read. Safe on untrusted input.
	void ReadDef(CStr _FileName);

	// Writes a line of 67 "-" and then _nNames names (0 or more) to the system log, one
	// per line, drawing from MRTC_Rand. A group with no syllables whose count comes out
	// above 0 raises the list's range error; names that would take more than
	// MAXNAMESYLLABLES syllables or grow past MAXNAMELEN characters raise CCException.
	void Generate(int32 _nNames);

	// The names Generate logs (without the dash line), drawn the same way.
	TList_Vector<CStr> GenerateNames(int32 _nNames);
};

#endif
