/*
 * Keeps a fixed pool of coloured line segments and draws them dimming towards zero as they age.
 * Every shape is broken into single lines that pass through AddWire, which takes a slot from
 * AllocWire and fills in its lifetime, ends and colours. One slot number i ties together the wire
 * record i, the vertices and colours 2i and 2i + 1, and the ID i in the slot heap. Create has to
 * run before the first line is added; after that Update ages and frees slots, while Render only
 * reads them.
 */
#include "Raster/MWireContainer.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "MRTC_CallGraph.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CWireContainer, CReferenceCount);

CPixel32 WireContainer_FadeColor(CPixel32 _Color, fp32 _Age, fp32 _Duration)
{
	// A wire without a lifetime is only ever drawn at age 0 (Update frees it on the
	// first positive step), in full colour.
	fp32 f = (_Duration > 0.0f) ? _Age / _Duration : 0.0f;
	f = (f < 0.0f) ? 0.0f : (f > 1.0f ? 1.0f : f);
	// Half way through a lifetime f x 255 is 127.5, which rounds to 128.
	const int32 w = int32(std::nearbyint(f * 255.0f));
	uint32 Result = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		const int32 c = int32((_Color.m_Pixel >> Shift) & 255);
		// The shift rounds down, so w = 255 takes every channel to exactly 0: for c = 255, -65025
		// >> 8 is -255. At w = 128 the same channel becomes 255 - 128 = 127.
		const int32 Faded = c + (((0 - c) * w) >> 8);
		Result |= uint32(Faded & 255) << Shift;
	}
	return CPixel32(Result);
}

CWireContainer::CWireContainer() : m_nSlots(0), m_iLastSlot(0)
{
}

CWireContainer::~CWireContainer()
{
}

void CWireContainer::Create(int _nSlots)
{
	// Checked before anything is changed, so a bad count leaves the existing wires alone.
	if (_nSlots < 0)
		ThrowError("Create", CStr("Invalid number of wire slots %d.", _nSlots).Str());
	m_lVertices.SetLen(0);
	m_lColors.SetLen(0);
	m_lWires.SetLen(0);
	m_lVertices.SetLen(2 * _nSlots);
	m_lColors.SetLen(2 * _nSlots);
	m_lWires.SetLen(_nSlots);
	for (int i = 0; i < 2 * _nSlots; i++)
	{
		m_lVertices[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		m_lColors[i] = CPixel32(0u);
	}
	// The slot heap works in whole words of 32 IDs: the IDs past the last slot stay
	// taken so they are never handed out (all are taken, then the slots given back).
	const int Capacity = (_nSlots + 31) & ~31;
	m_FreeSlots.Create(Capacity, false);
	// 40 slots give a capacity of 64, and IDs 40 to 63 stay taken. A multiple of 32 needs no
	// padding.
	if (Capacity != _nSlots)
	{
		for (int i = 0; i < Capacity; i++)
			m_FreeSlots.AllocID();
		for (int i = 0; i < _nSlots; i++)
			m_FreeSlots.FreeID(i);
	}
	m_nSlots = _nSlots;
	m_iLastSlot = 0;
}

int CWireContainer::AllocWire()
{
	if (m_nSlots <= 0)
		ThrowError("AllocWire", "The wire container has no slots: call Create with a positive number of slots first.");
	int iWire = m_FreeSlots.AllocID();
	// With no usable ID the next slot in turn is reused, wrapping at the end: with 4 slots, 0
	// follows 3. The slot's ID is still taken in the heap, so the heap needs no change.
	if (iWire < 0 || iWire >= m_nSlots)
		iWire = (m_iLastSlot + 1) % m_nSlots;
	CWire& Wire = m_lWires[iWire];
	// A reused slot may carry the old wire's flag, so it is cleared here. Vertices and colours
	// keep their old values until the caller writes them.
	Wire.m_Flags = (Wire.m_Flags & ~uint32(CWIRE_FLAGS_LIVE | CWIRE_FLAGS_FLAG)) | CWIRE_FLAGS_LIVE;
	Wire.m_Duration = 0.0f;
	Wire.m_Age = 0.0f;
	m_iLastSlot = iWire;
	return iWire;
}

void CWireContainer::FreeWire(int _iWire)
{
	if (_iWire < 0 || _iWire >= m_nSlots)
		ThrowError("FreeWire", CStr("Wire slot %d out of range (%d slots).", _iWire, m_nSlots).Str());
	CWire& Wire = m_lWires[_iWire];
	// Only a live slot owns an ID in the heap. The test keeps a second FreeWire on the same slot
	// from giving the ID back twice.
	if (Wire.m_Flags & CWIRE_FLAGS_LIVE)
		m_FreeSlots.FreeID(_iWire);
	Wire.m_Flags &= ~uint32(CWIRE_FLAGS_LIVE | CWIRE_FLAGS_FLAG);
	Wire.m_Duration = 0.0f;
	Wire.m_Age = 0.0f;
}

void CWireContainer::AddWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	const int iWire = AllocWire();
	CWire& Wire = m_lWires[iWire];
	if (_bFlag)
		Wire.m_Flags |= CWIRE_FLAGS_FLAG;
	Wire.m_Duration = _Duration;
	Wire.m_Age = 0.0f;
	m_lVertices[2 * iWire] = _p0;
	m_lVertices[2 * iWire + 1] = _p1;
	m_lColors[2 * iWire] = _Color;
	m_lColors[2 * iWire + 1] = _Color;
}

void CWireContainer::RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	AddWire(_p0, _p1, _Color, _Duration, _bFlag);
}

void CWireContainer::RenderVertex(const CVec3Dfp32& _p, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	AddWire(CVec3Dfp32(_p.x - 2.0f, _p.y, _p.z), CVec3Dfp32(_p.x + 2.0f, _p.y, _p.z), _Color, _Duration, _bFlag);
	AddWire(CVec3Dfp32(_p.x, _p.y - 2.0f, _p.z), CVec3Dfp32(_p.x, _p.y + 2.0f, _p.z), _Color, _Duration, _bFlag);
	AddWire(CVec3Dfp32(_p.x, _p.y, _p.z - 2.0f), CVec3Dfp32(_p.x, _p.y, _p.z + 2.0f), _Color, _Duration, _bFlag);
}

// An arrow takes five slots: the shaft and four head lines. In a container with fewer slots its
// later lines overwrite its earlier ones.
void CWireContainer::RenderVector(const CVec3Dfp32& _p, const CVec3Dfp32& _v, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	const CVec3Dfp32 Tip(_p.x + _v.x, _p.y + _v.y, _p.z + _v.z);
	AddWire(_p, Tip, _Color, _Duration, _bFlag);

	// A frame whose row 0 follows the vector, for the head's two crossing pairs.
	CMat4Dfp32 Frame;
	Frame.Unit();
	Frame.SetRow(0, _v);
	Frame.SetRow(1, (M_Fabs(_v.z) >= 0.9f) ? CVec3Dfp32(0.0f, 1.0f, 0.0f) : CVec3Dfp32(0.0f, 0.0f, 1.0f));
	Frame.RecreateMatrix(0, 1);
	const CVec3Dfp32 r0 = Frame.GetRow(0), r1 = Frame.GetRow(1), r2 = Frame.GetRow(2);

	// The head scales with the vector: for a length of 8 it reaches L = 1.6 back from the tip and
	// W = 0.96 to each side.
	const fp32 L = 0.2f * std::sqrt(_v.x * _v.x + _v.y * _v.y + _v.z * _v.z);
	const fp32 W = 0.6f * L;
	const CVec3Dfp32 Base(Tip.x - L * r0.x, Tip.y - L * r0.y, Tip.z - L * r0.z);
	const CVec3Dfp32* lSide[2] = {&r1, &r2};
	for (int a = 0; a < 2; a++)
	{
		const CVec3Dfp32& s = *lSide[a];
		AddWire(Tip, CVec3Dfp32(Base.x + W * s.x, Base.y + W * s.y, Base.z + W * s.z), _Color, _Duration, _bFlag);
		AddWire(Tip, CVec3Dfp32(Base.x - W * s.x, Base.y - W * s.y, Base.z - W * s.z), _Color, _Duration, _bFlag);
	}
}

void CWireContainer::RenderMatrix(const CMat4Dfp32& _Mat, fp32 _Duration, bool _bFlag, CPixel32 _ColorX, CPixel32 _ColorY,
	CPixel32 _ColorZ)
{
	const CVec3Dfp32 Pos = _Mat.GetRow(3);
	const CPixel32 lColors[3] = {_ColorX, _ColorY, _ColorZ};
	for (int i = 0; i < 3; i++)
	{
		// The rows are not normalised, so a matrix with scale draws longer or shorter arrows; 8 is
		// the length for a unit row. The three arrows use 15 slots.
		const CVec3Dfp32 Axis = _Mat.GetRow(i);
		RenderVector(Pos, CVec3Dfp32(Axis.x * 8.0f, Axis.y * 8.0f, Axis.z * 8.0f), lColors[i], _Duration, _bFlag);
	}
}

void CWireContainer::RenderMatrix(const CMat4Dfp32& _Mat, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	RenderMatrix(_Mat, _Duration, _bFlag, _Color, _Color, _Color);
}

// The frame of a rotation matrix at a position, in the axis colours a colour of
// 0xFFFFFFFF selects.
static void DrawFrame(CWireContainer& _WC, CMat4Dfp32& _Mat, const CVec3Dfp32& _Pos, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	// Written after the rotation has been built, because RenderMatrix takes the origin from row 3.
	// This changes the caller's matrix, which is a local in both callers.
	_Mat.SetRow(3, _Pos);
	if (_Color.m_Pixel == 0xFFFFFFFF)
		_WC.RenderMatrix(_Mat, _Duration, _bFlag, CPixel32(0xFF7F0000), CPixel32(0xFF007F00), CPixel32(0xFF00007F));
	else
		_WC.RenderMatrix(_Mat, _Color, _Duration, _bFlag);
}

void CWireContainer::RenderQuaternion(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	_Rot.CreateMatrix3x3(Mat);
	DrawFrame(*this, Mat, _Pos, _Color, _Duration, _bFlag);
}

void CWireContainer::RenderAxisRot(const CVec3Dfp32& _Pos, const CAxisRotfp32& _Rot, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	_Rot.CreateMatrix(Mat);
	DrawFrame(*this, Mat, _Pos, _Color, _Duration, _bFlag);
}

void CWireContainer::AddBoxEdges(const CVec3Dfp32* _pCorners, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	// Every pair of corners that differ in exactly one bit: four edges per axis.
	for (int Axis = 0; Axis < 3; Axis++)
	{
		// Starting only from corners with the bit clear adds each edge once. Axis 0 joins 0-1,
		// 2-3, 4-5 and 6-7; axis 2 joins 0-4, 1-5, 2-6 and 3-7.
		const int Bit = 1 << Axis;
		for (int i = 0; i < 8; i++)
			if (!(i & Bit))
				AddWire(_pCorners[i], _pCorners[i | Bit], _Color, _Duration, _bFlag);
	}
}

void CWireContainer::RenderAABB(const CBox3Dfp32& _Box, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	RenderAABB(_Box.m_Min, _Box.m_Max, _Color, _Duration, _bFlag);
}

void CWireContainer::RenderAABB(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	CVec3Dfp32 lCorners[8];
	// Corner 5 (binary 101) is maximum x, minimum y, maximum z, the numbering AddBoxEdges relies
	// on.
	for (int i = 0; i < 8; i++)
		lCorners[i] = CVec3Dfp32((i & 1) ? _Max.x : _Min.x, (i & 2) ? _Max.y : _Min.y, (i & 4) ? _Max.z : _Min.z);
	AddBoxEdges(lCorners, _Color, _Duration, _bFlag);
}

void CWireContainer::RenderOBB(const CMat4Dfp32& _Mat, const CVec3Dfp32& _Extents, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	const CVec3Dfp32 Centre = _Mat.GetRow(3);
	CVec3Dfp32 lCorners[8];
	for (int i = 0; i < 8; i++)
	{
		CVec3Dfp32 p = Centre;
		for (int Axis = 0; Axis < 3; Axis++)
		{
			// Each bit picks the side along one matrix row: corner 6 is the centre minus row 0,
			// plus row 1 and plus row 2, each times its extent. Rows are used as they are, so any
			// scale in them also scales the box.
			const fp32 e = (i & (1 << Axis)) ? _Extents.k[Axis] : -_Extents.k[Axis];
			const CVec3Dfp32 r = _Mat.GetRow(Axis);
			p = CVec3Dfp32(p.x + e * r.x, p.y + e * r.y, p.z + e * r.z);
		}
		lCorners[i] = p;
	}
	AddBoxEdges(lCorners, _Color, _Duration, _bFlag);
}

void CWireContainer::Update(fp32 _dt)
{
	for (int i = 0; i < m_nSlots; i++)
	{
		CWire& Wire = m_lWires[i];
		if (!(Wire.m_Flags & CWIRE_FLAGS_LIVE))
			continue;
		Wire.m_Age += _dt;
		// The comparison is strict: with a duration of 1.0 and steps of 0.5 a wire survives ages
		// 0.5 and 1.0 and goes at 1.5. A wire of duration 0 outlives a step of 0, so it still
		// shows while time stands still.
		if (Wire.m_Age > Wire.m_Duration)
			FreeWire(i);
	}
}

void CWireContainer::Render(CRenderContext* _pRC)
{
	MSCOPE(CWireContainer::Render, WIRECONTAINER);
	if (!_pRC)
		return;

	// Fixed batches on the stack: no allocation per frame.
	CVec3Dfp32 lV[2 * CWIRE_BATCH];
	CPixel32 lCol[2 * CWIRE_BATCH];
	// The indices are the identity, so vertices 2k and 2k + 1 form wire k of the batch and one
	// table serves every batch.
	uint16 lIndices[2 * CWIRE_BATCH];
	for (int i = 0; i < 2 * CWIRE_BATCH; i++)
		lIndices[i] = uint16(i);

	_pRC->Geometry_Clear();
	_pRC->Attrib_Push();
	_pRC->Attrib_RasterMode(CRC_RASTERMODE_ADD);
	_pRC->Geometry_ColorArray(lCol);

	int nBatch = 0;
	for (int i = 0; i < m_nSlots; i++)
	{
		const CWire& Wire = m_lWires[i];
		if (!(Wire.m_Flags & CWIRE_FLAGS_LIVE))
			continue;
		// The slot's first colour serves both ends, as AddWire stores the same one twice. The
		// stored colour is left unfaded, so each frame fades from the original.
		const CPixel32 Col = WireContainer_FadeColor(m_lColors[2 * i], Wire.m_Age, Wire.m_Duration);
		lV[2 * nBatch] = m_lVertices[2 * i];
		lV[2 * nBatch + 1] = m_lVertices[2 * i + 1];
		lCol[2 * nBatch] = Col;
		lCol[2 * nBatch + 1] = Col;
		if (++nBatch == CWIRE_BATCH)
		{
			_pRC->Geometry_VertexArray(lV, 2 * nBatch, 1);
			_pRC->Render_IndexedWires(lIndices, 2 * nBatch);
			nBatch = 0;
		}
	}
	// Draws the last, partly filled batch: 600 live wires make two full batches and one of 88.
	if (nBatch)
	{
		_pRC->Geometry_VertexArray(lV, 2 * nBatch, 1);
		_pRC->Render_IndexedWires(lIndices, 2 * nBatch);
	}

	_pRC->Attrib_Pop();
	// The vertex and colour arrays live on this call's stack, so the geometry state is cleared
	// before they go out of scope.
	_pRC->Geometry_Clear();
}

void CWireContainer::PushCategory(int32 _Category)
{
	const int n = m_lCategoryStack.Len();
	m_lCategoryStack.SetLen(n + 1);
	m_lCategoryStack[n] = _Category;
}

void CWireContainer::PopCategory()
{
	const int n = m_lCategoryStack.Len();
	if (n > 0)
		m_lCategoryStack.SetLen(n - 1);
}

int32 CWireContainer::GetCategory()
{
	const int n = m_lCategoryStack.Len();
	// The mask is only kept here; adding and drawing lines do not test it, so a caller that wants
	// filtering must ask first.
	return n ? m_lCategoryStack[n - 1] : -1;
}
