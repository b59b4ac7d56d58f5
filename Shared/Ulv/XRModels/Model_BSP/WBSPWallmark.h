// The wall-mark store of a BSP model: a ring of vertices that the marks' polygons are
// written into, the queue of mark records (a mark's id is its slot in the queue), and
// a link context that files each mark id under the portal leaf it lies in, so a leaf's
// marks are drawn with the leaf. The oldest marks give way when the ring or the queue
// needs their room. The model owns two contexts: a permanent one and a temporary one
// that the frame path empties after every frame.
//
// Plain data: one thread at a time, like the rest of the model.
#ifndef WBSPWALLMARK_H
#define WBSPWALLMARK_H

#include "MDA_Queue.h"
#include "MDA_ThinArray.h"
#include "MMath.h"
#include "WBSPLinkContext.h"
#include "XRWallmark.h"

class CXR_Model_BSP;
class CXR_SurfaceContext;

// A mark as the context keeps it: its description, then the run of its polygon in the
// vertex ring.
class CBSP_Wallmark : public CXR_WallmarkDesc
{
public:
	uint16 m_iV = 0; // first vertex in the context's arrays
	uint16 m_nV = 0; // vertex count of the polygon
};

class CBSP_WallmarkContext : public CReferenceCount
{
public:
	enum
	{
		// Below this a ring could not hold one mark and the queue would have no room.
		WALLMARKCONTEXT_MINVERTICES = 8,
		// First vertices are stored in 16 bits.
		WALLMARKCONTEXT_MAXVERTICES = 65536,
	};

	TThinArray<CVec3Dfp32> m_lV;   // positions (model space)
	TThinArray<CVec3Dfp32> m_lN;   // the face normal of each vertex
	TThinArray<CVec2Dfp32> m_lTV;  // position in the mark's square, 0 to 1
	TThinArray<CVec2Dfp32> m_lTV2; // model-space x and y divided by 128
	TThinArray<CPixel32> m_lCol;   // fade colour
	int m_MaxV = 0;   // vertex capacity: length of the five arrays
	int m_iVTail = 0; // first vertex of the oldest mark
	int m_iVHead = 0; // next free vertex
	CXR_SurfaceContext* m_pSC = nullptr; // "SYSTEM.SURFACECONTEXT"; not owned
	TPtr<TQueue<CBSP_Wallmark>> m_spqWM; // capacity m_MaxV / 4
	TPtr<CBSP_LinkContext> m_spLink;     // mark ids filed under portal leaves

	// Sizes the ring for _nV vertices, makes a queue of _nV / 4 records and a link
	// context over the model's structure leaves with _nV / 4 ids and _nV / 3 links, and
	// finds the surface context. Capacities below 8 or above 65536 raise CCException
	// "Invalid vertex capacity %d (8 to 65536)." from "Create"; allocation failure
	// raises CCExceptionMemory from "Create"; without a surface context "No
	// surface-context available." is raised as "Wallmark_Render". A failure leaves the
	// context without a queue.
	void Create(CXR_Model_BSP* _pModel, int _nV);

	// Reserves a run of _nV consecutive vertices, dropping the oldest marks until the
	// run fits (a run never wraps past the end of the arrays), and returns its first
	// vertex. A run that can never fit (_nV + 1 above the capacity) or a ring found
	// inconsistent raises "Internal error _nV %d, iV %d, nV %d, H %d, T %d" from
	// "AddVertices".
	int AddVertices(int _nV);
	// Free vertices of the ring, one kept unused so a full ring differs from an empty one.
	int GetFreeVertices() const;
	// Takes the oldest mark from the queue and unlinks it; the tail moves to the next
	// mark's first vertex (both ends go to 0 when none remains). Nothing when empty.
	void FreeOldest();
	// Drops every mark: both ends to 0, every mark taken and unlinked.
	void FreeAll();
	int GetNumMarks() const { return m_spqWM ? m_spqWM->GetNumElements() : 0; }
};

typedef TPtr<CBSP_WallmarkContext> spCBSP_WallmarkContext;

#endif
