// Portal clipping of the BSP view traversal: narrowing a view's clip volume through one
// portal polygon (And) and joining two clip volumes into their screen rectangle (Or).
// The world model's Portal_And and Portal_Or run these with its portal records; they
// take the view instance for the view's matrices and depth planes.
//
// Clip volumes hold at most 16 outline vertices, while a portal may have up to 255 and
// clipping adds more: And clips in a scratch of BSP_PORTAL_SCRATCH vertices and, when
// more than 16 remain, gives the portal's 4-vertex screen rectangle instead. A portal
// that does not fit the scratch goes to the screen rectangle unclipped. Either is a
// conservative (larger) volume, never a smaller one.
//
// The state here is class-wide (all BSP models and views, one thread): the fog state of
// the view being set up, the view's outline extent at unit depth and the statistics of
// the last traversal.
#ifndef WBSPPORTAL_H
#define WBSPPORTAL_H

#include "MMath.h"
#include "Raster/MRC_ClipVolume.h"

class CBSPModel_ViewInstance;
class CXR_FogState;

enum
{
	BSP_PORTAL_SCRATCH = 32,
};

// Counters of one view setup, for the statistics line of View_Init.
class CBSP_PortalStats
{
public:
	int m_nAnd = 0;        // portals tested
	int m_nAndWhole = 0;   // passed the incoming volume or the portal unclipped
	int m_nAndClipped = 0; // clipped into a smaller volume
	int m_nOr = 0;         // unions
	int m_nOpen = 0;       // neighbour subtrees enabled through open portals
	int m_nPotPVSCull = 0; // visible leaves that the PVS marks invisible
	fp64 m_TimeTotal = 0;  // seconds
	fp64 m_TimeAnd = 0;
	fp64 m_TimeOr = 0;

	void Clear() { *this = CBSP_PortalStats(); }
};

class CBSP_PortalClip
{
public:
	// The fog state of the view being set up (the engine's, may be null).
	static CXR_FogState* ms_pFogState;
	// The view's outline extent at unit depth: smallest and largest x / z and y / z of
	// the outline vertices of the view-space clip volume.
	static CVec2Dfp32 ms_ViewMin;
	static CVec2Dfp32 ms_ViewMax;
	static CBSP_PortalStats ms_Stats;
	// Whether the traversal times its steps (only the statistics line shows them).
	static bool ms_bTiming;

	// Recomputes the outline extent from a view-space volume; vertices at or behind the
	// eye (z <= 0) are left out, and a volume without any vertex in front gives the
	// extent of a 90-degree view (-1 .. 1).
	static void SetViewExtent(const CRC_ClipVolume& _ViewSpace);

	// Narrows _In through the portal polygon _pV[0.._nV) (model space, on _Plane, inside
	// _Box) into _Out. _bFromFront is set when the view comes from the portal plane's front
	// side (the leaf being entered lies behind the plane). Returns true when _Out is the
	// incoming volume or the whole portal, false when the portal is culled (_Out is then
	// empty or untouched) or was clipped. An eye more than 0.1 behind the portal culls it;
	// an eye within 1 unit of its plane passes _In whole; a portal of 2 vertices or fewer
	// is refused with "\xA7cf80WARNING: Fucked up portal!  %d verts." on the console.
	static bool And(const CBSPModel_ViewInstance& _View, const CRC_ClipVolume& _In, const CVec3Dfp32* _pV, int _nV,
		const CPlane3Dfp32& _Plane, const CBox3Dfp32& _Box, bool _bFromFront, CRC_ClipVolume& _Out);

	// _A becomes the screen-space bounding rectangle of _A and _B (4 vertices on the back
	// plane, side planes from _A's eye); an empty _A takes a copy of _B, an empty _B
	// changes nothing. A vertex less than 0.1 in front of the eye makes the rectangle the
	// whole view's ("P-Or: Using view min/max" on the console).
	static void Or(const CBSPModel_ViewInstance& _View, CRC_ClipVolume& _A, const CRC_ClipVolume& _B);

	// _Out (eye unchanged) = the screen rectangle of _pV[0.._nV) as Or builds it.
	static void ScreenRect(const CBSPModel_ViewInstance& _View, const CVec3Dfp32* _pV, int _nV, CRC_ClipVolume& _Out);

	// The polygon's area normal (Newell): it points along the direction about which the
	// polygon runs counter-clockwise; its length is twice the area.
	static CVec3Dfp32 PolygonNormal(const CVec3Dfp32* _pV, int _nV);

	// Adds _Plane after the volume's planes when it has fewer than 16; the new slot's
	// outline vertex repeats vertex 0, so a union of the volume sees only its outline.
	// Returns false when the volume was full.
	static bool AddPlane(CRC_ClipVolume& _Volume, const CPlane3Dfp32& _Plane);
};

#endif
