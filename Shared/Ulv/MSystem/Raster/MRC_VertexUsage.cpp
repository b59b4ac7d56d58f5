// CRC_Core's vertex-layout description of a CRC_VertexBuffer and the vertex-usage
// queries that find, with generation marks and no clearing per query, which vertices
// an index list or primitive stream uses and how they remap to a compact range.
#include "Raster/MRC_Core.h"

#include "MRTC_Exception.h"

#include <algorithm>

// Finds the distinct vertices behind an index list or a primitive stream and can give them
// consecutive new numbers. A query grows the shared tables with VertexUse_Prepare, passes its
// indices through VertexUse_Mark and ends with VertexUse_NextGeneration, which makes its marks
// stale at once. The Geometry_ queries wrap that sequence: some return a count or a list of used
// vertices, others also write remapped indices in batches that fit the caller's arrays. A used
// list returned by pointer lies in a member table, so a later query may overwrite it.
enum
{
	VERTEXUSE_MAXGENERATION = 255,
	VERTEXUSE_MAXLIST = 65536,
};

// ---------------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------------
// Texture units count only while every lower unit has an array.
static int CountTextureUnits(const CRC_VertexBuffer& _VB)
{
	int n = 0;
	while (n < 4 && _VB.m_pTV[n])
		n++;
	return n;
}

void CRC_Core::Geometry_GetVertexFormat(const CRC_VertexBuffer& _VB, int& _Format, int& _Stride, int& _VertexType)
{
	const int nUnits = CountTextureUnits(_VB);
	int Format = 0;
	// 16 is 12 bytes of position plus 4 that count with or without a colour array, so the colour
	// branch adds nothing; a normal adds 12. Normals, colours and one 2-component unit give stride
	// 28 + 8 = 36, format 0x23 and type 1 + 2 + 16 = 19.
	int Stride = _VB.m_pN ? 28 : 16;
	int Type = 0;
	bool bOddUnit = false;
	if (_VB.m_pN)
	{
		Format |= 1;
		Type |= 1;
	}
	if (_VB.m_pCol)
	{
		Format |= 2;
		Type |= 2;
	}
	if (_VB.m_pSpec)
	{
		Format |= 4;
		Type |= 4;
		Stride += 4;
	}
	for (int t = 0; t < nUnits; t++)
	{
		const int nComp = _VB.m_nTVComp[t] & 7;
		Format |= nComp << (4 + 3 * t);
		Stride += 4 * nComp;
		if (nComp != 2)
			bOddUnit = true;
	}
	// The 80 keeps the ranges apart: pure 2-component units end at 64 + 7 = 71, layouts with
	// another size run from 96 to 151, and skinned vertices take 160.
	Type += 16 * nUnits + (bOddUnit ? 80 : 0);
	if (_VB.m_pMI)
	{
		Format |= 0x10000;
		Stride += 4;
	}
	if (_VB.m_pMW)
	{
		Format += _VB.m_nMWComp * 0x20000;
		Stride += 4 * _VB.m_nMWComp;
	}
	if (_VB.m_pMI || _VB.m_pMW)
		Type = 160;
	_Format = Format;
	_Stride = Stride;
	_VertexType = Type;
}

int CRC_Core::Geometry_GetComponentMask(const CRC_VertexBuffer& _VB)
{
	int Mask = CRC_CLIPCOMP_POS;
	if (_VB.m_pCol)
		Mask |= CRC_CLIPCOMP_COL;
	if (_VB.m_pSpec)
		Mask |= CRC_CLIPCOMP_SPEC;
	const int nUnits = CountTextureUnits(_VB);
	for (int t = 0; t < nUnits; t++)
		Mask |= CRC_CLIPCOMP_TV0 << t;
	if (_VB.m_pFog)
		Mask |= CRC_CLIPCOMP_FOG;
	return Mask;
}

// ---------------------------------------------------------------------------------
// Usage tables
// ---------------------------------------------------------------------------------
template <class T>
static void GrowZeroed(TThinArray<T>& _l, int _n)
{
	if (_l.Len() >= _n)
		return;
	const int Old = _l.Len();
	TThinArray<T> lNew;
	lNew.SetLen(_n + _n / 2);
	for (int i = 0; i < lNew.Len(); i++)
		lNew[i] = (i < Old) ? _l[i] : T(0);
	_l = lNew;
}

void CRC_Core::VertexUse_Prepare(int _nV)
{
	GrowZeroed(m_lVertexUseMap, _nV);
	// High-water mark of the entries that may have been marked since the last clear;
	// VertexUse_NextGeneration clears no further than this.
	m_VertexUseMaxCount = std::max(m_VertexUseMaxCount, _nV);
	const int nList = std::min(3 * _nV, int(VERTEXUSE_MAXLIST));
	GrowZeroed(m_lVertexUsed, nList);
	Clip_NeedVertexMasks(nList);
}

uint16 CRC_Core::VertexUse_Mark(int _iV, int& _nUsed, uint16* _pUsed, int _FirstNew)
{
	uint32& Entry = m_lVertexUseMap[_iV];
	// The low byte of an entry is the generation that marked it, the high 16 bits its new number.
	// With _FirstNew 10, the indices 7, 3, 7 return 10, 11, 10 and leave 7, 3 in _pUsed. A null
	// _pUsed only counts.
	if (int(Entry & 0xff) != m_VertexUseGeneration)
	{
		const uint16 iNew = uint16(_FirstNew + _nUsed);
		Entry = uint32(m_VertexUseGeneration) | (uint32(iNew) << 16);
		if (_pUsed)
			_pUsed[_nUsed] = uint16(_iV);
		_nUsed++;
	}
	return uint16(Entry >> 16);
}

void CRC_Core::VertexUse_NextGeneration()
{
	// After 255 the byte would repeat, and marks from an old query would look current. The touched
	// entries are therefore zeroed and the count restarts at 1, which a zero entry cannot match.
	if (++m_VertexUseGeneration > VERTEXUSE_MAXGENERATION)
	{
		const int n = std::min(m_VertexUseMaxCount, m_lVertexUseMap.Len());
		for (int i = 0; i < n; i++)
			m_lVertexUseMap[i] = 0;
		m_VertexUseMaxCount = 0;
		m_VertexUseGeneration = 1;
	}
}

// Calls _f(index) for every index a stream's real entries name.
template <class F>
static void ForEachStreamIndex(CRCPrimStreamIterator& _It, F _f)
{
	for (; _It.IsValid(); _It.Next())
	{
		const uint16* p = _It.GetCurrentPointer();
		const int Type = _It.GetCurrentType();
		// The first word counts triangles or quads for those two types and indices for the others,
		// so 2 quads stand for 8 indices.
		const int n = (Type == CRC_RIP_TRIANGLES) ? 3 * p[0] : ((Type == CRC_RIP_QUADS) ? 4 * p[0] : p[0]);
		for (int i = 0; i < n; i++)
			_f(int(p[1 + i]));
	}
}

int CRC_Core::VertexUse_Count(bool _bStream, const uint16* _piV, int _nV)
{
	return _bStream ? Geometry_GetVertexCount_Primitives(_piV, _nV) : Geometry_GetVertexCount(_piV, _nV);
}

int CRC_Core::VertexUse_Build(bool _bStream, const uint16* _piV, int _nV, int _nVertices, uint16* _pUsed)
{
	VertexUse_Prepare(_nVertices);
	int nUsed = 0;
	// An index at or beyond the vertex count names no vertex: it is not counted and
	// touches no table.
	auto Visit = [&](int _iV) {
		if (_iV < _nVertices)
			VertexUse_Mark(_iV, nUsed, _pUsed, 0);
	};
	if (_bStream)
	{
		CRCPrimStreamIterator It(_piV, _nV, m_Geom.m_pPrimSubStreams, int(m_Geom.m_nPrimSubStreams));
		ForEachStreamIndex(It, Visit);
	}
	else
		for (int i = 0; i < _nV; i++)
			Visit(_piV[i]);
	VertexUse_NextGeneration();
	return nUsed;
}

static bool StreamIsEmpty(const CRC_VertexBuffer& _Geom, const uint16* _piV, int _nV)
{
	return !CRCPrimStreamIterator(_piV, _nV, _Geom.m_pPrimSubStreams, int(_Geom.m_nPrimSubStreams)).IsValid();
}

int CRC_Core::Geometry_BuildVertexUsage(bool _bStream, const uint16* _piV, int _nV, uint16*& _pUsed)
{
	_pUsed = nullptr;
	// A null list with a non-zero count tells the caller that the whole vertex range is used.
	if (m_bGeomAllUsed)
		return m_Geom.m_nV;
	if (_bStream && StreamIsEmpty(m_Geom, _piV, _nV))
		return 0;
	const int nVertices = VertexUse_Count(_bStream, _piV, _nV);
	// Growing must come before the address is taken. VertexUse_Build prepares again with the same
	// count, which then reallocates nothing, so the pointer holds.
	VertexUse_Prepare(nVertices);
	_pUsed = m_lVertexUsed.Len() ? &m_lVertexUsed[0] : nullptr;
	return VertexUse_Build(_bStream, _piV, _nV, nVertices, _pUsed);
}

int CRC_Core::Geometry_BuildVertexUsageCount(bool _bStream, const uint16* _piV, int _nV)
{
	if (_bStream && StreamIsEmpty(m_Geom, _piV, _nV))
		return 0;
	return VertexUse_Build(_bStream, _piV, _nV, VertexUse_Count(_bStream, _piV, _nV), nullptr);
}

int CRC_Core::Geometry_BuildVertexUsage2(bool _bStream, const uint16* _piV, int _nV, uint16*& _pUsed, int _nVertices)
{
	_pUsed = nullptr;
	if (_bStream && StreamIsEmpty(m_Geom, _piV, _nV))
		return 0;
	VertexUse_Prepare(_nVertices);
	_pUsed = m_lVertexUsed.Len() ? &m_lVertexUsed[0] : nullptr;
	return VertexUse_Build(_bStream, _piV, _nV, _nVertices, _pUsed);
}

bool CRC_Core::Geometry_BuildVertexUsageAndTriangleList_List(const uint16*& _piV, int& _nLeft, uint16* _pUsed,
	int& _nUsedInOut, uint16* _pRemapped, int& _nRemappedInOut, int _FirstNew, int _Granularity)
{
	const int Granularity = std::max(_Granularity, 1);
	const bool bAll = _nRemappedInOut >= _nLeft && _nUsedInOut >= _nLeft;
	// Each index can name a new vertex at worst, so limiting the chunk by both rooms keeps both
	// arrays within bounds. With 100 left, rooms of 64 and granularity 3, 63 indices are taken and
	// 37 stay for the next call.
	int Chunk = std::min(_nLeft, std::min(_nRemappedInOut, _nUsedInOut));
	Chunk -= Chunk % Granularity;
	const int nVertices = VertexUse_Count(false, _piV, Chunk);
	VertexUse_Prepare(nVertices);
	int nUsed = 0;
	int nOut = 0;
	for (int g = 0; g < Chunk; g += Granularity)
	{
		// The whole group is tested before its first vertex is marked, so a bad index drops the
		// complete primitive and leaves no stray entry in the used list.
		bool bInside = true;
		for (int k = 0; k < Granularity; k++)
			if (_piV[g + k] >= nVertices)
				bInside = false;
		if (!bInside)
			continue;
		for (int k = 0; k < Granularity; k++)
			_pRemapped[nOut++] = VertexUse_Mark(_piV[g + k], nUsed, _pUsed, _FirstNew);
	}
	VertexUse_NextGeneration();
	_piV += Chunk;
	_nLeft -= Chunk;
	_nUsedInOut = nUsed;
	_nRemappedInOut = nOut;
	return bAll;
}

// The counts hold the array sizes on entry and the amounts written on return. When an entry does
// not fit, the result is false and _Iter stays on it, so the caller can draw the batch and call
// again; entries are not split.
bool CRC_Core::Geometry_BuildVertexUsageAndTriangleList_Stream(CRCPrimStreamIterator& _Iter, uint16* _pUsed,
	int& _nUsedInOut, uint16* _pRemapped, int& _nRemappedInOut, int _FirstNew)
{
	const int UsedRoom = _nUsedInOut;
	const int RemappedRoom = _nRemappedInOut;
	_nUsedInOut = 0;
	_nRemappedInOut = 0;
	if (!_Iter.IsValid())
		return false;
	int nVertices = m_Geom.m_nV;
	if (!nVertices)
	{
		// Without a vertex count in the geometry, the highest remaining index plus one serves. The
		// scan runs on a copy because it moves its iterator to the end.
		CRCPrimStreamIterator It = _Iter;
		ForEachStreamIndex(It, [&](int _iV) { nVertices = std::max(nVertices, _iV + 1); });
	}
	VertexUse_Prepare(nVertices);
	int nUsed = 0;
	int nOut = 0;
	auto Triangle = [&](int _i0, int _i1, int _i2) {
		if (_i0 >= nVertices || _i1 >= nVertices || _i2 >= nVertices)
			return;
		_pRemapped[nOut++] = VertexUse_Mark(_i0, nUsed, _pUsed, _FirstNew);
		_pRemapped[nOut++] = VertexUse_Mark(_i1, nUsed, _pUsed, _FirstNew);
		_pRemapped[nOut++] = VertexUse_Mark(_i2, nUsed, _pUsed, _FirstNew);
	};
	bool bDone = true;
	for (; _Iter.IsValid(); _Iter.Next())
	{
		const uint16* p = _Iter.GetCurrentPointer();
		const int Type = _Iter.GetCurrentType();
		const int Need = CRCPrimStreamIterator::GetTriangleIndexCount(Type, p[0]);
		if (Need < 0)
			ThrowError("Geometry_BuildVertexUsageAndTriangleList_Stream", CStr("Unsupported primitive: %d", Type).Str());
		if (Need > std::min(RemappedRoom - nOut, UsedRoom - nUsed))
		{
			bDone = false;
			break;
		}
		CRCPrimStreamIterator::ForEachTriangle(Type, p[0], p + 1, Triangle);
	}
	// Numbering starts afresh in the next batch: a vertex shared by two batches is listed in both,
	// and each batch stands alone.
	VertexUse_NextGeneration();
	_nUsedInOut = nUsed;
	_nRemappedInOut = nOut;
	return bDone;
}
