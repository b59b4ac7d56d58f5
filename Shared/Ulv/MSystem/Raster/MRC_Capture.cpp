/*
 * Turns drawing into byte records on one growing heap, saves and loads them as a data file, and
 * plays them back into another render context. A draw call flushes pending state and runs the
 * core's clipper, which hands each surviving polygon back to Internal_RenderPolygon; there the
 * device matrices are applied and the result goes to the buffer. Operations refer to the heap by
 * offset and length, so the heap may move while it grows. Create has to come before BeginScene,
 * and BeginScene empties the buffer, so a capture lasts until the next scene starts. Replay checks
 * an operation's range and counts before decoding it.
 */
#include "Raster/MRC_Capture.h"

#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC(CRenderContextCapture, CReferenceCount);

// ---------------------------------------------------------------------------------
// Little-endian fields
// ---------------------------------------------------------------------------------
namespace
{
// Goes through the bit pattern with memcpy, which keeps the value exact and respects the aliasing
// rules: 1.0f is 0x3f800000 and is stored as the bytes 00 00 80 3f.
void StoreF32(uint8* _p, fp32 _v)
{
	uint32 u;
	memcpy(&u, &_v, 4);
	MRTC_StoreLE32(_p, u);
}

fp32 LoadF32(const uint8* _p)
{
	const uint32 u = MRTC_LoadLE32(_p);
	fp32 v;
	memcpy(&v, &u, 4);
	return v;
}

void StoreVec3(uint8* _p, const CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		StoreF32(_p + 4 * i, _v.k[i]);
}

CVec3Dfp32 LoadVec3(const uint8* _p)
{
	return CVec3Dfp32(LoadF32(_p), LoadF32(_p + 4), LoadF32(_p + 8));
}

// Bytes of a vertex batch of _nV vertices with the arrays of _Mask.
int64 PolygonSize(uint32 _Mask, int64 _nV)
{
	// The fixed part is the mask and count (8 bytes), the positions and the closing colour (4
	// bytes). Mask bits 0 to 5 each add four floats per vertex, the normal bit three. A triangle
	// with colours and normals takes 8 + 36 + 4 + 48 + 36 = 132 bytes. AddPolygon reserves by this
	// sum and CheckOp compares against it, so a change to the layout has to be made here as well.
	int64 Size = 8 + 12 * _nV + 4;
	for (int b = 0; b < 6; b++)
		if (_Mask & (1u << b))
			Size += 16 * _nV;
	if (_Mask & CAPTURE_POLY_NORMAL)
		Size += 12 * _nV;
	return Size;
}
} // namespace

// ---------------------------------------------------------------------------------
// CRC_Light
// ---------------------------------------------------------------------------------
CRC_Light::CRC_Light()
	: m_Type(CRC_LIGHTTYPE_POINT), m_Color(0xffffffff), m_Reserved0(0), m_Pos(0, 0, 0), m_Direction(0, 0, 0),
	  m_Reserved1(0), m_Attenuation(0.0f), m_Reserved2(0)
{
}

// The fields fill 48 bytes without gaps. Read uses the same offsets, so the two have to change
// together, and so does every capture file already written.
void CRC_Light::Write(uint8* _p) const
{
	MRTC_StoreLE32(_p, uint32(m_Type));
	MRTC_StoreLE32(_p + 4, m_Color);
	MRTC_StoreLE32(_p + 8, m_Reserved0);
	StoreVec3(_p + 12, m_Pos);
	StoreVec3(_p + 24, m_Direction);
	MRTC_StoreLE32(_p + 36, m_Reserved1);
	StoreF32(_p + 40, m_Attenuation);
	MRTC_StoreLE32(_p + 44, m_Reserved2);
}

void CRC_Light::Read(const uint8* _p)
{
	m_Type = int32(MRTC_LoadLE32(_p));
	m_Color = MRTC_LoadLE32(_p + 4);
	m_Reserved0 = MRTC_LoadLE32(_p + 8);
	m_Pos = LoadVec3(_p + 12);
	m_Direction = LoadVec3(_p + 24);
	m_Reserved1 = MRTC_LoadLE32(_p + 36);
	m_Attenuation = LoadF32(_p + 40);
	m_Reserved2 = MRTC_LoadLE32(_p + 44);
}

// ---------------------------------------------------------------------------------
// Operations and the heap
// ---------------------------------------------------------------------------------
void CCaptureOp::AddData(CCaptureBuffer& _Buffer, const void* _pData, int _Size)
{
	// The sum is taken in 64 bits so that a large _Size cannot wrap past the test. An attribute
	// record with one light reserves 184 + 48 = 232 bytes; after both appends m_Used is 232 and
	// even one byte more throws.
	if (_Size < 0 || int64(m_Used) + _Size > m_Allocated)
		ThrowError_static("CCaptureOp::AddData",
			CStr("Not enough space allocated. (%d+%d/%d)", m_Used, _Size, m_Allocated).Str());
	memcpy(_Buffer.m_lHeap.GetBasePtr() + m_HeapOffset + m_Used, _pData, size_t(_Size));
	m_Used += _Size;
}

// The heap grows with zero bytes: the capture file holds the whole heap, its unused
// tail included, and that must not carry whatever the memory held before.
static void GrowHeapZeroed(TList_Vector<uint8>& _lHeap, int _Len)
{
	// _Len must not be below the present length, or the byte count for memset would turn into a
	// huge unsigned number. Both callers ask for growth: the constructor starts from an empty
	// list, and Alloc calls only when the need exceeds the length.
	const int Old = _lHeap.Len();
	_lHeap.SetLen(_Len);
	memset(_lHeap.GetBasePtr() + Old, 0, size_t(_Len - Old));
}

CCaptureBuffer::CCaptureBuffer() : m_HeapUsed(0)
{
	GrowHeapZeroed(m_lHeap, CAPTURE_HEAP_INITIAL);
	m_lOps.SetGrow(CAPTURE_OPS_GROW);
}

void CCaptureBuffer::Clear()
{
	// With the length back at 0 the next growth starts there, so the reused storage is zeroed
	// again before new records go in and nothing of the former capture reaches a file.
	m_lOps.QuickSetLen(0);
	m_lHeap.QuickSetLen(0);
	m_HeapUsed = 0;
}

int CCaptureBuffer::Alloc(int _Size)
{
	// Hands out an offset and not a pointer, because growing may move the heap. With 65530 of
	// 65536 bytes used, a 28-byte wire needs 65558, so the length doubles to 131072 and the wire
	// starts at 65530. After Clear the length is 0 and the first growth is exactly the need.
	const int Offset = m_HeapUsed;
	const int Need = m_HeapUsed + _Size;
	if (Need > m_lHeap.Len())
		GrowHeapZeroed(m_lHeap, std::max(Need, 2 * m_lHeap.Len()));
	m_HeapUsed = Need;
	return Offset;
}

// The returned reference points into m_lOps and holds only until the next operation is added, so a
// caller has to finish its AddData calls before recording anything else. m_Used starts at 0 from
// the constructor.
CCaptureOp& CCaptureBuffer::NewOp(int _Opcode, int _Size)
{
	CCaptureOp Op;
	Op.m_Opcode = _Opcode;
	Op.m_Allocated = _Size;
	Op.m_HeapOffset = Alloc(_Size);
	return m_lOps[m_lOps.Add(Op)];
}

void CCaptureBuffer::AddWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color)
{
	uint8 lData[CAPTURE_WIRE_SIZE];
	StoreVec3(lData, _p0);
	StoreVec3(lData + 12, _p1);
	MRTC_StoreLE32(lData + 24, _Color);
	NewOp(CAPTURE_OP_WIRE, CAPTURE_WIRE_SIZE).AddData(*this, lData, CAPTURE_WIRE_SIZE);
}

void CCaptureBuffer::AddPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
	const CVec4Dfp32* _pSpec, const fp32* const* _lpTV, CPixel32 _Color)
{
	// Tested before anything is reserved: a refused batch leaves no half-made operation behind,
	// and the local record below is sized for 128 vertices at most.
	if (_nV < 1 || _nV > CAPTURE_POLY_MAXVERTICES)
		ThrowError("AddPolygon", CStr("A vertex batch holds 1 to 128 vertices, not %d.", _nV).Str());
	uint32 Mask = 0;
	if (_pCol)
		Mask |= CAPTURE_POLY_COL;
	if (_pSpec)
		Mask |= CAPTURE_POLY_SPEC;
	// Sets need not be contiguous: sets 0 and 2 alone give 0x4 | 0x10 = 0x14.
	for (int t = 0; t < 4; t++)
		if (_lpTV[t])
			Mask |= CAPTURE_POLY_TV0 << t;
	if (_pN)
		Mask |= CAPTURE_POLY_NORMAL;
	const int Size = int(PolygonSize(Mask, _nV));
	CCaptureOp& Op = NewOp(CAPTURE_OP_POLYGON, Size);
	// Laid out in a local record, then appended in one piece.
	uint8 lData[8 + 12 * CAPTURE_POLY_MAXVERTICES + 6 * 16 * CAPTURE_POLY_MAXVERTICES + 12 * CAPTURE_POLY_MAXVERTICES + 4];
	uint8* p = lData;
	MRTC_StoreLE32(p, Mask);
	MRTC_StoreLE32(p + 4, uint32(_nV));
	p += 8;
	for (int i = 0; i < _nV; i++, p += 12)
		StoreVec3(p, _pV[i]);
	// The order here has to match mask bits 0 to 5, since Render finds each array by walking those
	// bits upwards. Reading 4 * _nV floats from the first element relies on CVec4Dfp32 being four
	// floats without padding.
	const fp32* lp4[6] = {_pCol ? &_pCol[0].k[0] : nullptr, _pSpec ? &_pSpec[0].k[0] : nullptr, _lpTV[0], _lpTV[1],
		_lpTV[2], _lpTV[3]};
	for (const fp32* p4 : lp4)
		if (p4)
			for (int i = 0; i < 4 * _nV; i++, p += 4)
				StoreF32(p, p4[i]);
	if (_pN)
		for (int i = 0; i < _nV; i++, p += 12)
			StoreVec3(p, _pN[i]);
	MRTC_StoreLE32(p, _Color);
	Op.AddData(*this, lData, Size);
}

void CCaptureBuffer::WriteAttribBlock(const CRC_Attributes& _A, int32 _nLights, uint8* _p)
{
	// The caller passes an uninitialised stack array, so the bytes no field covers (29 to 31, 56
	// to 59 and 112 to 179) get their value here.
	memset(_p, 0, CAPTURE_ATTRIB_BLOCKSIZE);
	// Bytes 0-3 and every pointer stay 0: no address of this process goes into a record.
	MRTC_StoreLE32(_p + 4, _A.m_AttribLock);
	MRTC_StoreLE32(_p + 8, _A.m_AttribLockFlags);
	MRTC_StoreLE32(_p + 12, _A.m_Flags);
	const uint8 lBytes[13] = {_A.m_RasterMode, _A.m_SourceBlend, _A.m_DestBlend, _A.m_ZCompare, _A.m_AlphaCompare,
		_A.m_AlphaRef, _A.m_StencilFunction, _A.m_StencilRef, _A.m_StencilFuncMask, _A.m_StencilWriteMask,
		_A.m_lStencilOp[0], _A.m_lStencilOp[1], _A.m_lStencilOp[2]};
	memcpy(_p + 16, lBytes, 13);
	MRTC_StoreLE32(_p + 32, _A.m_FogColor);
	StoreF32(_p + 36, _A.m_FogStart);
	StoreF32(_p + 40, _A.m_FogEnd);
	StoreF32(_p + 44, _A.m_FogDensity);
	StoreF32(_p + 48, _A.m_PolygonOffsetScale);
	StoreF32(_p + 52, _A.m_PolygonOffsetUnits);
	MRTC_StoreLE32(_p + 60, uint32(_nLights));
	// The offsets have room for exactly four textures: IDs at 64 to 79, coordinate sets at 80 to
	// 83, environment modes at 84 to 87, their colours at 88 to 103 and generation modes at 104 to
	// 111. A fifth would write its ID over the coordinate sets.
	for (int t = 0; t < CRC_MAXTEXTURES; t++)
	{
		MRTC_StoreLE32(_p + 64 + 4 * t, uint32(_A.m_TextureID[t]));
		_p[80 + t] = _A.m_iTexCoordSet[t];
		_p[84 + t] = _A.m_TexEnvMode[t];
		MRTC_StoreLE32(_p + 88 + 4 * t, _A.m_TexEnvColor[t]);
		MRTC_StoreLE16(_p + 104 + 2 * t, _A.m_TexGenMode[t]);
	}
}

void CCaptureBuffer::ReadAttribBlock(const uint8* _p, CRC_Attributes& _A)
{
	// Resets what the block does not carry, so the fields without an offset do not keep the
	// caller's old contents.
	_A.Clear();
	_A.m_AttribLock = MRTC_LoadLE32(_p + 4);
	_A.m_AttribLockFlags = MRTC_LoadLE32(_p + 8);
	_A.m_Flags = MRTC_LoadLE32(_p + 12);
	_A.m_RasterMode = _p[16];
	_A.m_SourceBlend = _p[17];
	_A.m_DestBlend = _p[18];
	_A.m_ZCompare = _p[19];
	_A.m_AlphaCompare = _p[20];
	_A.m_AlphaRef = _p[21];
	_A.m_StencilFunction = _p[22];
	_A.m_StencilRef = _p[23];
	_A.m_StencilFuncMask = _p[24];
	_A.m_StencilWriteMask = _p[25];
	for (int i = 0; i < 3; i++)
		_A.m_lStencilOp[i] = _p[26 + i];
	_A.m_FogColor = MRTC_LoadLE32(_p + 32);
	_A.m_FogStart = LoadF32(_p + 36);
	_A.m_FogEnd = LoadF32(_p + 40);
	_A.m_FogDensity = LoadF32(_p + 44);
	_A.m_PolygonOffsetScale = LoadF32(_p + 48);
	_A.m_PolygonOffsetUnits = LoadF32(_p + 52);
	_A.m_nLights = int32(MRTC_LoadLE32(_p + 60));
	for (int t = 0; t < CRC_MAXTEXTURES; t++)
	{
		_A.m_TextureID[t] = int32(MRTC_LoadLE32(_p + 64 + 4 * t));
		_A.m_iTexCoordSet[t] = _p[80 + t];
		_A.m_TexEnvMode[t] = _p[84 + t];
		_A.m_TexEnvColor[t] = MRTC_LoadLE32(_p + 88 + 4 * t);
		// Generation modes would make a back end read parameter arrays the record
		// cannot carry: they replay as 0, like the pointers.
		_A.m_TexGenMode[t] = 0;
	}
}

void CCaptureBuffer::AddAttrib(const CRC_Attributes& _Attrib)
{
	// A count without an array, or an array without a positive count, is recorded as no lights, so
	// the loop below does not touch a null pointer.
	const bool bLights = _Attrib.m_pLights && _Attrib.m_nLights > 0;
	const int nLights = bLights ? _Attrib.m_nLights : 0;
	const int Size = CAPTURE_ATTRIB_SIZE + CRC_LIGHT_RECORDSIZE * nLights;
	CCaptureOp& Op = NewOp(CAPTURE_OP_ATTRIB, Size);
	uint8 lBlock[CAPTURE_ATTRIB_SIZE];
	WriteAttribBlock(_Attrib, nLights, lBlock);
	// The count is stored twice, at byte 60 inside the block and at byte 180 behind it. CheckOp
	// and Render rely on the second.
	MRTC_StoreLE32(lBlock + CAPTURE_ATTRIB_BLOCKSIZE, uint32(nLights));
	Op.AddData(*this, lBlock, CAPTURE_ATTRIB_SIZE);
	// The lights are copied by value into the heap, so the caller's array may go away once this
	// returns.
	for (int i = 0; i < nLights; i++)
	{
		uint8 lLight[CRC_LIGHT_RECORDSIZE];
		_Attrib.m_pLights[i].Write(lLight);
		Op.AddData(*this, lLight, CRC_LIGHT_RECORDSIZE);
	}
}

const uint8* CCaptureBuffer::GetOpData(int _i) const
{
	const CCaptureOp& Op = m_lOps[_i];
	if (Op.m_HeapOffset < 0 || Op.m_Used < 0 || int64(Op.m_HeapOffset) + Op.m_Used > m_lHeap.Len())
		return nullptr;
	return m_lHeap.GetBasePtr() + Op.m_HeapOffset;
}

const char* CCaptureBuffer::CheckOp(const CCaptureOp& _Op) const
{
	// The range comes first because every load below reads through p. The sum is 64-bit, so an
	// offset near the top of the int range cannot wrap around to a small one.
	if (_Op.m_HeapOffset < 0 || _Op.m_Used < 0 || int64(_Op.m_HeapOffset) + _Op.m_Used > m_lHeap.Len())
		return "its data lies outside the heap";
	const uint8* p = m_lHeap.GetBasePtr() + _Op.m_HeapOffset;
	switch (_Op.m_Opcode)
	{
	case CAPTURE_OP_WIRE:
		return (_Op.m_Used < CAPTURE_WIRE_SIZE) ? "a wire needs 28 bytes" : nullptr;
	case CAPTURE_OP_POLYGON:
	{
		if (_Op.m_Used < 8)
			return "a vertex batch needs its mask and count";
		const uint32 Mask = MRTC_LoadLE32(p);
		// Read as unsigned, so a negative count from a file becomes a huge number and fails the
		// upper limit.
		const uint32 nV = MRTC_LoadLE32(p + 4);
		if (Mask & ~uint32(CAPTURE_POLY_ALL))
			return "unknown arrays in the mask";
		if (nV < 1 || nV > CAPTURE_POLY_MAXVERTICES)
			return "a vertex batch holds 1 to 128 vertices";
		// The length has to match exactly, unlike for wires and attribute blocks, where trailing
		// bytes are accepted. This equality is what lets Render step through the arrays without
		// testing each read.
		if (PolygonSize(Mask, nV) != _Op.m_Used)
			return "mask and count disagree with the length";
		return nullptr;
	}
	case CAPTURE_OP_ATTRIB:
	{
		if (_Op.m_Used < CAPTURE_ATTRIB_SIZE)
			return "an attribute block needs 184 bytes";
		const int32 nLights = int32(MRTC_LoadLE32(p + CAPTURE_ATTRIB_BLOCKSIZE));
		// Dividing the room left avoids multiplying an unchecked count. A record of 280 bytes has
		// room for (280 - 184) / 48 = 2 lights, so a count of 3 is refused.
		if (nLights < 0 || nLights > (_Op.m_Used - CAPTURE_ATTRIB_SIZE) / CRC_LIGHT_RECORDSIZE)
			return "the lights do not fit the block";
		return nullptr;
	}
	// Unknown opcodes are no fault: Render passes over them silently before it asks here.
	default:
		return nullptr;
	}
}

// ---------------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------------
void CCaptureBuffer::Render(CObj* _pObj)
{
	MRTC_ProfileScope Scope("CCaptureBuffer::Render", "RENDERCAPTURE");
	CRenderContext* pRC = dynamic_cast<CRenderContext*>(_pObj);
	if (!pRC)
		return;
	CRC_Core* pCore = dynamic_cast<CRC_Core*>(pRC);

	// The lights of every block live here until the next replay: a back end may keep
	// the block it was given.
	// Each light's record lies in the heap, and no two operations share data, so
	// there are at most heap length / record size of them.
	const int nOps = m_lOps.Len();
	// All lights are counted before the first one is decoded, because the blocks below point into
	// m_lReplayLights. Resizing the list during the replay could move it and leave the earlier
	// pointers dangling.
	int64 nLightsAll = 0;
	for (int i = 0; i < nOps; i++)
		if (m_lOps[i].m_Opcode == CAPTURE_OP_ATTRIB && !CheckOp(m_lOps[i]))
			nLightsAll += int64(MRTC_LoadLE32(GetOpData(i) + CAPTURE_ATTRIB_BLOCKSIZE));
	if (nLightsAll > m_lHeap.Len() / CRC_LIGHT_RECORDSIZE)
		ThrowError("Render", CStr("Invalid capture: its attribute blocks hold %lld lights, more than the %d-byte heap has room for.",
			(long long)nLightsAll, m_lHeap.Len()).Str());
	m_lReplayLights.SetLen(int(nLightsAll));
	int iLight = 0;

	for (int i = 0; i < nOps; i++)
	{
		const CCaptureOp& Op = m_lOps[i];
		if (Op.m_Opcode < CAPTURE_OP_WIRE || Op.m_Opcode > CAPTURE_OP_ATTRIB)
			continue;
		if (const char* pFault = CheckOp(Op))
		{
			LogToSystemLog(CStr("(CCaptureBuffer::Render) Operation %d (opcode %d) skipped: %s.", i, Op.m_Opcode, pFault));
			continue;
		}
		const uint8* p = GetOpData(i);
		if (Op.m_Opcode == CAPTURE_OP_WIRE)
		{
			pRC->Render_Wire(LoadVec3(p), LoadVec3(p + 12), MRTC_LoadLE32(p + 24));
			continue;
		}
		// A context that is not a CRC_Core takes wires only, since the remaining calls are core
		// methods.
		if (!pCore)
			continue;
		if (Op.m_Opcode == CAPTURE_OP_POLYGON)
		{
			const uint32 Mask = MRTC_LoadLE32(p);
			const int nV = int(MRTC_LoadLE32(p + 4));
			CVec3Dfp32 lV[CAPTURE_POLY_MAXVERTICES];
			CVec3Dfp32 lN[CAPTURE_POLY_MAXVERTICES];
			fp32 l4[6][4 * CAPTURE_POLY_MAXVERTICES];
			p += 8;
			for (int v = 0; v < nV; v++, p += 12)
				lV[v] = LoadVec3(p);
			// Entries of absent arrays stay null, which tells the target that the batch lacks
			// them.
			const fp32* lp4[6] = {};
			for (int a = 0; a < 6; a++)
				if (Mask & (1u << a))
				{
					for (int k = 0; k < 4 * nV; k++, p += 4)
						l4[a][k] = LoadF32(p);
					lp4[a] = l4[a];
				}
			if (Mask & CAPTURE_POLY_NORMAL)
				for (int v = 0; v < nV; v++, p += 12)
					lN[v] = LoadVec3(p);
			// By now p has passed every array in the mask and stands on the constant colour that
			// closes the record. Fog goes in as null because batches do not store it.
			pCore->Internal_RenderPolygon(nV, lV, (Mask & CAPTURE_POLY_NORMAL) ? lN : nullptr,
				reinterpret_cast<const CVec4Dfp32*>(lp4[0]), reinterpret_cast<const CVec4Dfp32*>(lp4[1]), nullptr,
				lp4[2], lp4[3], lp4[4], lp4[5], MRTC_LoadLE32(p));
			continue;
		}
		// An attribute block, untextured, additive and without depth writes.
		CRC_Attributes A;
		ReadAttribBlock(p, A);
		// Taken from behind the block, because this is the count CheckOp compared with the
		// record's length; the copy at byte 60 was not tested and is overwritten below.
		const int nLights = int(MRTC_LoadLE32(p + CAPTURE_ATTRIB_BLOCKSIZE));
		for (int l = 0; l < nLights; l++)
			m_lReplayLights[iLight + l].Read(p + CAPTURE_ATTRIB_SIZE + CRC_LIGHT_RECORDSIZE * l);
		// Null for a block without lights: if it follows the last light, iLight equals the list's
		// length and indexing there would be out of range.
		A.m_pLights = nLights ? &m_lReplayLights[iLight] : nullptr;
		A.m_nLights = nLights;
		iLight += nLights;
		for (int t = 0; t < CRC_MAXTEXTURES; t++)
			A.m_TextureID[t] = 0;
		pCore->Internal_Reserved(&A, 4);
		A.m_Flags &= ~uint32(CRC_FLAGS_ZWRITE);
		A.m_RasterMode = CRC_RASTERMODE_ADD;
		pCore->Internal_SetAttribAll(&A);
	}
}

// ---------------------------------------------------------------------------------
// The capture file
// ---------------------------------------------------------------------------------
void CCaptureBuffer::Write(const char* _pFileName)
{
	// The number of operations is the user data of the root entry and of OPCODES, and the heap
	// length that of HEAP. Read takes its sizes from the latter two, and expects HEAP before
	// OPCODES.
	CDataFile::WriteReplacing(_pFileName, "Write", [&](CDataFile& _DFile) {
		_DFile.BeginEntry("CAPTURE3");
		_DFile.EndEntry(m_lOps.Len(), 0);
		_DFile.BeginSubDir();
		_DFile.BeginEntry("HEAP");
		if (m_lHeap.Len())
			_DFile.GetFile()->Write(m_lHeap.GetBasePtr(), uint32(m_lHeap.Len()));
		_DFile.EndEntry(m_lHeap.Len(), 0);
		_DFile.BeginEntry("OPCODES");
		TPtr<CCFile> spFile = _DFile.GetFile();
		for (int i = 0; i < m_lOps.Len(); i++)
		{
			// Three 32-bit fields, 12 bytes per operation. Read divides the entry by the same
			// size, so a new field changes both sides. The reserved size is not stored.
			spFile->WriteLE(m_lOps[i].m_Opcode);
			spFile->WriteLE(m_lOps[i].m_Used);
			spFile->WriteLE(m_lOps[i].m_HeapOffset);
		}
		spFile = nullptr;
		_DFile.EndEntry(m_lOps.Len(), 0);
		_DFile.EndSubDir();
	});
	LogToSystemLog(CStr("(CCaptureBuffer::Write) nOps %d", m_lOps.Len()));
	LogToSystemLog(CStr("(CCaptureBuffer::Write) Heap %d", m_lHeap.Len()));
}

void CCaptureBuffer::Read(const char* _pFileName)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("Read");
	spDFile->Open(_pFileName);
	if (!spDFile->GetNext("CAPTURE3") || !spDFile->GetSubDir() || !spDFile->GetNext("HEAP"))
		ThrowError("Read", "Invalid capture-file.");
	// The length the file claims is held against the entry's real size before memory is taken for
	// it.
	const int32 HeapLen = spDFile->GetUserData();
	if (HeapLen < 0 || HeapLen > spDFile->GetEntrySize())
		ThrowError("Read", "Invalid capture-file.");
	TList_Vector<uint8> lHeap;
	lHeap.SetLen(HeapLen);
	if (HeapLen)
		spDFile->GetFile()->Read(lHeap.GetBasePtr(), uint32(HeapLen));

	if (!spDFile->GetNext("OPCODES"))
		ThrowError("Read", "Invalid capture-file.");
	const int32 nOps = spDFile->GetUserData();
	// Multiplied in 64 bits: from 178956971 operations on, twelve times the count no longer fits
	// an int and could pass as a small or negative size.
	if (nOps < 0 || int64(nOps) * 12 > spDFile->GetEntrySize())
		ThrowError("Read", "Invalid capture-file.");
	TList_Vector<CCaptureOp> lOps;
	lOps.SetGrow(CAPTURE_OPS_GROW);
	lOps.SetLen(nOps);
	{
		// The block ends the extra reference to the file before the directory is left and the file
		// closed.
		TPtr<CCFile> spFile = spDFile->GetFile();
		for (int i = 0; i < nOps; i++)
		{
			CCaptureOp& Op = lOps[i];
			spFile->ReadLE(Op.m_Opcode);
			spFile->ReadLE(Op.m_Used);
			spFile->ReadLE(Op.m_HeapOffset);
			// A loaded operation counts as full, so AddData refuses to append to it.
			Op.m_Allocated = Op.m_Used;
		}
	}
	if (!spDFile->GetParent())
		ThrowError("Read", "Invalid capture-file.");
	spDFile->Close();

	// A capture gives each operation data of its own: together they fit the heap. Data
	// shared by many records would make the replay's work grow past the file's size.
	int64 nUsed = 0;
	// Negative lengths are left out of the sum, where they could offset large ones; CheckOp
	// refuses such operations at replay. Two operations of 100 bytes over a 150-byte heap give 200
	// and the file is rejected.
	for (int i = 0; i < nOps; i++)
		if (lOps[i].m_Used > 0)
			nUsed += lOps[i].m_Used;
	if (nUsed > HeapLen)
		ThrowError("Read", CStr("Invalid capture-file: its %d operations hold %lld bytes of data, more than the %d-byte heap.",
			nOps, (long long)nUsed, HeapLen).Str());

	// Reached only after every check has passed. Until here the work was done on local lists, so
	// an exception leaves the present capture as it was.
	m_lHeap = lHeap;
	m_lOps = lOps;
	LogToSystemLog(CStr("(CCaptureBuffer::Read) nOps %d", m_lOps.Len()));
	LogToSystemLog(CStr("(CCaptureBuffer::Read) Heap %d", m_lHeap.Len()));
}

// ---------------------------------------------------------------------------------
// CRenderContextCapture
// ---------------------------------------------------------------------------------
CRenderContextCapture::CRenderContextCapture()
{
	// Geometry recorded before a matrix has been set passes through unchanged.
	for (int i = 0; i < CRC_MATRIX_NUM; i++)
		m_lDeviceMatrix[i].Unit();
}

void CRenderContextCapture::Create(CObj* _pOwner, const char* _pParams)
{
	CRC_Core::Create(_pOwner, _pParams);
	m_spCapture = new CCaptureBuffer;
	if (!m_spCapture)
		ThrowMemError("Create");
}

void CRenderContextCapture::BeginScene(CRC_Viewport* _pVP)
{
	// Checked first: before Create the core has no stacks to reset either.
	if (!m_spCapture)
		ThrowError("BeginScene", "No capture buffer.");
	// The other device matrices keep their values from the scene before.
	m_lDeviceMatrix[CRC_MATRIX_MODEL].Unit();
	m_lDeviceMatrix[CRC_MATRIX_TEXTURE0].Unit();
	CRC_Core::BeginScene(_pVP);
	Attrib_Push();
	// Cleared last, so whatever the core's BeginScene and the attribute push may have recorded is
	// dropped and the capture starts empty.
	m_spCapture->Clear();
}

void CRenderContextCapture::Geometry_VertexBuffer(int, int)
{
}

void CRenderContextCapture::Render_VertexBuffer(int, int)
{
}

void CRenderContextCapture::RecordDraw(bool _bStream, uint16* _pIndices, int _nCount)
{
	// Pending state goes first: the facing test reads the flags of the applied attributes, and
	// polygons are stored after the device matrices. Left for later, both would work with the
	// state of an earlier draw.
	if (m_AttribChanged)
		Attrib_Update();
	if (m_MatrixChanged)
		Matrix_Update();
	// Wires leave before the vertex masks are made, so they are recorded at full length, without
	// clipping or culling.
	if (m_GlobalFlags & R_FLG_WIRE)
	{
		if (_bStream)
			Internal_IndexedPrimitives2Wires(_pIndices, _nCount);
		else
			Internal_IndexedTriangles2Wires(_pIndices, _nCount);
		return;
	}
	if (!m_Geom.m_pV)
		return;
	// A triangle list has three indices per triangle, while the count for a stream is in words. A
	// stream without a valid primitive gives 0 vertices, which ends the draw at the next test.
	const int nV = _bStream ? Geometry_GetVertexCount_Primitives(_pIndices, _nCount)
							: Geometry_GetVertexCount(_pIndices, 3 * _nCount);
	// The result is the AND of all vertex masks. Masks 0x3 and 0x1 give 0x1: everything lies
	// behind plane 0 and there is nothing to record. Masks 0x1 and 0x2 give 0, so the draw goes on
	// and the clipper decides. No vertices at all gives -1 and ends here too.
	if (Clip_InitVertexMasks(nV, m_Geom.m_pV, nullptr) != 0)
		return;
	if (_bStream)
		Clip_DrawPrimitives(_pIndices, _nCount);
	else
		Clip_DrawTriangles(_pIndices, _nCount);
}

void CRenderContextCapture::Render_IndexedTriangles(uint16* _pIndices, int _nTriangles)
{
	RecordDraw(false, _pIndices, _nTriangles);
}

void CRenderContextCapture::Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords)
{
	RecordDraw(true, _pPrimStream, _nWords);
}

void CRenderContextCapture::Render_IndexedWires(uint16* _pIndices, int _nIndices)
{
	if (m_AttribChanged)
		Attrib_Update();
	if (m_MatrixChanged)
		Matrix_Update();
	if (!m_Geom.m_pV)
		return;
	const CMat4Dfp32& M = m_lDeviceMatrix[CRC_MATRIX_MODEL];
	// An odd index at the end has no partner and is ignored.
	for (int i = 0; i + 1 < _nIndices; i += 2)
	{
		const int a = _pIndices[i];
		const int b = _pIndices[i + 1];
		if (a >= m_Geom.m_nV || b >= m_Geom.m_nV)
			continue;
		CVec3Dfp32 p0, p1;
		m_Geom.m_pV[a].MultiplyMatrix(M, p0);
		m_Geom.m_pV[b].MultiplyMatrix(M, p1);
		m_spCapture->AddWire(p0, p1, m_Geom.m_pCol ? m_Geom.m_pCol[a] : m_Geom.m_Color);
	}
}

void CRenderContextCapture::Render_Wire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color)
{
	// The ends are stored in view space: the model transform must be the one in force.
	if (m_MatrixChanged)
		Matrix_Update();
	if (!m_spCapture)
		ThrowError("Render_Wire", "No capture buffer.");
	const CMat4Dfp32& M = m_lDeviceMatrix[CRC_MATRIX_MODEL];
	CVec3Dfp32 p0, p1;
	_p0.MultiplyMatrix(M, p0);
	_p1.MultiplyMatrix(M, p1);
	m_spCapture->AddWire(p0, p1, _Color);
}

void CRenderContextCapture::Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN,
	const CVec4Dfp32* _pCol, const CVec4Dfp32* _pSpec, const fp32*, const fp32* _pTV0, const fp32* _pTV1,
	const fp32* _pTV2, const fp32* _pTV3, CPixel32 _Color)
{
	// Refused before the stack arrays below, which hold 128 vertices, are filled.
	if (_nV > CAPTURE_POLY_MAXVERTICES)
		ThrowError("Internal_RenderPolygon", "Too many vertices.");
	if (_nV < 1 || !m_spCapture)
		return;
	const CMat4Dfp32& M = m_lDeviceMatrix[CRC_MATRIX_MODEL];
	CVec3Dfp32 lV[CAPTURE_POLY_MAXVERTICES];
	CVec3Dfp32 lN[CAPTURE_POLY_MAXVERTICES];
	fp32 lTV[4][4 * CAPTURE_POLY_MAXVERTICES];
	for (int i = 0; i < _nV; i++)
		_pV[i].MultiplyMatrix(M, lV[i]);
	// Directions take the 3x3 part only, so a translation does not shift them.
	if (_pN)
		for (int i = 0; i < _nV; i++)
			_pN[i].MultiplyMatrix3x3(M, lN[i]);
	const fp32* lpTVIn[4] = {_pTV0, _pTV1, _pTV2, _pTV3};
	const fp32* lpTV[4] = {};
	// A missing set stays null in lpTV, which keeps its bit out of the record's mask.
	for (int t = 0; t < 4; t++)
	{
		if (!lpTVIn[t])
			continue;
		const CMat4Dfp32& T = m_lDeviceMatrix[CRC_MATRIX_TEXTURE0 + t];
		for (int i = 0; i < _nV; i++)
		{
			const fp32* s = lpTVIn[t] + 4 * i;
			// Row vector times matrix, so row 3 holds the translation. With the identity and a row
			// 3 of (0.5, 0, 0, 1), the coordinate (0.25, 1, 0, 1) becomes (0.75, 1, 0, 1).
			for (int c = 0; c < 4; c++)
				lTV[t][4 * i + c] = s[0] * T.k[0][c] + s[1] * T.k[1][c] + s[2] * T.k[2][c] + s[3] * T.k[3][c];
		}
		lpTV[t] = lTV[t];
	}
	// AddPolygon copies everything into the heap before it returns, which is why pointers to these
	// local arrays will do. Colours need no transform and go through as given.
	m_spCapture->AddPolygon(_nV, lV, _pN ? lN : nullptr, _pCol, _pSpec, lpTV, _Color);
}

void CRenderContextCapture::Internal_SetAttrib(const CRC_Attributes* _pAttrib)
{
	Internal_SetAttribAll(_pAttrib);
}

void CRenderContextCapture::Internal_SetAttribAll(const CRC_Attributes* _pAttrib)
{
	if (m_spCapture)
		m_spCapture->AddAttrib(*_pAttrib);
	// Updated even without a buffer, because the clipper takes its culling flags from
	// m_AttribApplied. Clearing m_AttribChanged keeps the next draw from recording the same block
	// again.
	m_AttribApplied = *_pAttrib;
	m_AttribChanged = 0;
}

void CRenderContextCapture::Internal_SetMatrix(int _Mode, const CMat4Dfp32* _pMatrix)
{
	// A mode outside the table is ignored, as it would index past m_lDeviceMatrix.
	if (_Mode < 0 || _Mode >= CRC_MATRIX_NUM)
		return;
	if (_pMatrix)
		m_lDeviceMatrix[_Mode] = *_pMatrix;
	else
		m_lDeviceMatrix[_Mode].Unit();
}
