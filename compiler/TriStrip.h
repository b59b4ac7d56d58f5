// The converter's triangle stripper: cuts an indexed triangle list into triangle
// strips and lists ordered for a first-in-first-out vertex cache, and renumbers the
// vertices of such groups in order of first use. Deterministic: the same input and
// settings always give the same groups.
//
// Strips follow the usual convention: triangle i of a strip of indices s is
// (s[i], s[i+1], s[i+2]) for even i and (s[i+1], s[i], s[i+2]) for odd i, so every
// triangle keeps the winding it had in the input. Every input triangle appears exactly
// once in the output, as a rotation of itself. Triangles with a repeated index never
// join a strip. Safe on any input: indices are only compared, never used to address
// memory, except by RemapIndices, which checks them against the vertex count.
#ifndef TRISTRIP_H
#define TRISTRIP_H

#include "MRTC_Types.h"

#include <vector>

enum
{
	TRISTRIP_LIST = 0,  // m_liIndices holds three indices per triangle
	TRISTRIP_STRIP = 1, // m_liIndices is one strip
};

class CTriStripGroup
{
public:
	int m_Type = TRISTRIP_LIST;
	std::vector<uint16> m_liIndices;
};

class CTriStripper
{
public:
	CTriStripper();

	// Entries of the first-in-first-out cache the order is built for (at least 3).
	void SetCacheSize(int _nEntries);
	// Joins consecutive strips into one with repeated indices between them.
	void SetStitchStrips(bool _bStitch);
	// Strips of fewer triangles than this go to list groups (at least 1).
	void SetMinStripSize(int _nTriangles);
	// One list group in strip order instead of strips.
	void SetListsOnly(bool _bListsOnly);

	// The groups for the _nIndices / 3 triangles of _piIndices (a trailing partial
	// triangle is ignored; _piIndices may be null when _nIndices is below 3).
	// _lGroups is replaced; no group is empty.
	void GenerateStrips(const uint16* _piIndices, int _nIndices, std::vector<CTriStripGroup>& _lGroups) const;

	// _lGroups with every vertex renumbered in order of first use into _lOut (same
	// types and lengths); _liRemap gets _nV entries, the new index of each old vertex
	// or -1 for one no index uses. An index not below _nV raises CCException
	// ("RemapIndices").
	static void RemapIndices(const std::vector<CTriStripGroup>& _lGroups, int _nV, std::vector<CTriStripGroup>& _lOut,
		std::vector<int>& _liRemap);

	// Misses of a first-in-first-out cache of _nEntries over the vertices the groups
	// draw, in order (a strip's indices as drawn, a list's three per triangle).
	static int CountCacheMisses(const std::vector<CTriStripGroup>& _lGroups, int _nEntries);

private:
	int m_CacheSize;
	int m_MinStripSize;
	bool m_bStitch;
	bool m_bListsOnly;
};

#endif
