// CWireContainer: debug lines (wires) with a colour and a lifetime, drawn fading until
// they expire. Game and engine code add lines, points, arrows, coordinate frames and
// boxes; the owner ages the container every tick (Update) and draws it (Render). The
// world server and client each create one by class name and register it among the
// named objects ("GAMECONTEXT.SERVER.WIRECONTAINER", "GAMECONTEXT.CLIENT.WIRECONTAINER").
//
// The container has a fixed number of slots, set by Create. When every slot is in use,
// a new wire overwrites the slot after the one handed out last, so the oldest lines go
// first under load. A small stack of category masks lets callers decide, before adding
// a line, whether the current debug category is enabled. Used on its owner's thread.
#ifndef MWIRECONTAINER_H
#define MWIRECONTAINER_H

#include "Mrtc.h"
#include "MDA_Vector.h"
#include "MDA_ThinArray.h"
#include "MMath.h"
#include "MMath_Shapes.h"

class CRenderContext;

enum
{
	CWIRE_FLAGS_LIVE = 1, // the slot holds a live wire
	CWIRE_FLAGS_FLAG = 2, // the flag passed with the wire (stored, not read here)

	CWIRE_BATCH = 256, // wires drawn per Render_IndexedWires call
};

class CWireContainer : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// One slot.
	class CWire
	{
	public:
		uint32 m_Flags;    // CWIRE_FLAGS_*
		fp32 m_Duration;   // lifetime in seconds
		fp32 m_Age;        // seconds since the wire was added

		CWire() : m_Flags(0), m_Duration(0.0f), m_Age(0.0f) {}
	};

protected:
	TThinArray<int32> m_lCategoryStack;
	TList_Vector<CVec3Dfp32> m_lVertices; // 2 per slot: start, end
	TList_Vector<CPixel32> m_lColors;     // 2 per slot, both the wire's colour
	TList_Vector<CWire> m_lWires;         // 1 per slot
	CIDHeap m_FreeSlots;                  // allocated IDs are slots in use
	int32 m_nSlots;
	int32 m_iLastSlot;                    // the slot most recently handed out

	// One line into a fresh slot.
	void AddWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// The twelve edges between the eight corners (corner i: bit 0 picks the first
	// axis's side, bit 1 the second's, bit 2 the third's).
	void AddBoxEdges(const CVec3Dfp32* _pCorners, CPixel32 _Color, fp32 _Duration, bool _bFlag);

public:
	// No slots: Create must be called before lines are added.
	CWireContainer();
	~CWireContainer();

	// A slot for a new wire, live with duration and age 0: a free one, else the one
	// after the last slot handed out. Throws CCException when the container has no
	// slots (Create not called, or called with 0).
	virtual int AllocWire();
	// Returns a live slot to the free slots and clears it; other slots are only cleared.
	// Out of range slots throw CCException.
	virtual void FreeWire(int _iWire);
	// _nSlots slots (>= 0), all free; forgets every wire.
	virtual void Create(int _nSlots);

	// The drawing operations: geometry, then colour, duration in seconds and flag.
	virtual void RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// Three lines of length 4 through the point, along the axes.
	virtual void RenderVertex(const CVec3Dfp32& _p, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// An arrow from _p to _p + _v with a four-line head a fifth of its length long.
	virtual void RenderVector(const CVec3Dfp32& _p, const CVec3Dfp32& _v, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// The matrix's axes: arrows of length 8 along rows 0-2 from the translation row, in
	// one colour per axis.
	virtual void RenderMatrix(const CMat4Dfp32& _Mat, fp32 _Duration, bool _bFlag, CPixel32 _ColorX, CPixel32 _ColorY,
		CPixel32 _ColorZ);
	virtual void RenderMatrix(const CMat4Dfp32& _Mat, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// The frame of a rotation at a position; 0xFFFFFFFF draws the axes in dark red,
	// green and blue (0xFF7F0000, 0xFF007F00, 0xFF00007F), any other colour all in it.
	virtual void RenderQuaternion(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	virtual void RenderAxisRot(const CVec3Dfp32& _Pos, const CAxisRotfp32& _Rot, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// The twelve edges of an axis-aligned box.
	virtual void RenderAABB(const CBox3Dfp32& _Box, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	virtual void RenderAABB(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// The twelve edges of an oriented box: axes rows 0-2 of the matrix, centre row 3,
	// half extents along each axis.
	virtual void RenderOBB(const CMat4Dfp32& _Mat, const CVec3Dfp32& _Extents, CPixel32 _Color, fp32 _Duration, bool _bFlag);

	// Ages every live wire by _dt seconds and frees those older than their duration.
	virtual void Update(fp32 _dt);
	// Draws every live wire additively, faded by its age, in batches of 256 wires.
	virtual void Render(CRenderContext* _pRC);

	// The category stack: its top is the current category mask; -1 (all bits) when
	// empty. Popping an empty stack does nothing.
	virtual void PushCategory(int32 _Category);
	virtual void PopCategory();
	virtual int32 GetCategory();

	// Inspection: the number of slots, a slot's record and its two vertices and colour.
	int GetNumSlots() const { return m_nSlots; }
	const CWire& GetWire(int _iWire) const { return m_lWires[_iWire]; }
	const CVec3Dfp32& GetVertex(int _iVertex) const { return m_lVertices[_iVertex]; }
	CPixel32 GetColor(int _iVertex) const { return m_lColors[_iVertex]; }
	int GetLastSlot() const { return m_iLastSlot; }
};

// A colour faded by a wire's age: f = age / duration clamped to 0 ... 1, w = f x 255
// rounded to nearest (ties to even); each channel c, alpha included, becomes
// c + ((0 - c) x w >> 8) with an arithmetic shift.
CPixel32 WireContainer_FadeColor(CPixel32 _Color, fp32 _Age, fp32 _Duration);

#endif
