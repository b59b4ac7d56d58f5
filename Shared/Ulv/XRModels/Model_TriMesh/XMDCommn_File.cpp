// The XMD mesh directory: reading (every version, the compressed cluster form and the
// deferred blocks) and writing (the newest version).
#include "XMDCommn.h"
#include "MRTC_ByteOrder.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRAnim.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XRSkeleton.h"

#include <cfloat>
#include <cmath>

namespace
{
// The block size also bounds the stack buffers: three 16-bit words for 128 vertices take 768
// bytes, however many vertices a file claims.
enum
{
	QUANT_BLOCK = 128, // vertices per bulk read of quantised data
};

// Raises under _pFunction, naming the file, when _Count records of _RecordSize bytes
// (after _HeadBytes) do not fit the _Limit bytes that hold them, or _Count < 0.
void CheckFits(CCFile* _pFile, int64 _Count, int64 _RecordSize, int64 _Limit, const char* _pFunction)
{
	// The product is formed in 64 bits, so a huge stored count cannot wrap to a small size and
	// pass. Running this before a list is sized keeps a damaged count from driving the allocation.
	if (_Count < 0 || _Count * _RecordSize > _Limit)
		ThrowError_static(_pFunction, CStr("Stored count %d is more than its data holds. (%s)", int(_Count),
			_pFile->GetFileName().Str()).Str());
}

// Bytes the file still holds after its position.
int64 Left(CCFile* _pFile)
{
	return _pFile->RemainingBytes();
}

// Nearest integer of a float with halves to even; NaN gives 0 and values outside
// int32 the nearest end.
int32 RoundEven(fp32 _x)
{
	if (!(_x == _x))
		return 0;
	// As a float, 2147483647 rounds up to 2147483648, so this test catches the first value that
	// the cast below could not hold.
	if (_x >= 2147483647.0f)
		return 2147483647;
	if (_x <= -2147483648.0f)
		return int32(-2147483647 - 1);
	return int32(std::nearbyint(_x));
}

// Maps _Min.._Max onto 0..65535; the readers undo it with steps of extent / 65535. In 0..1 the
// value 0.5 becomes 32767.5 and rounds to the even 32768. A flat extent gives 0, which decodes to
// _Min again, and keeps the division from seeing 0.
uint16 Quantise(fp32 _v, fp32 _Min, fp32 _Max)
{
	const fp32 Extent = _Max - _Min;
	if (!(Extent > 0.0f))
		return 0;
	int32 q = RoundEven((_v - _Min) * (1.0f / Extent) * 65535.0f);
	// Values outside the box are held at its faces instead of wrapping.
	if (q < 0)
		q = 0;
	if (q > 65535)
		q = 65535;
	return uint16(q);
}

// Uses -127..127 and leaves out -128, so that opposite normals pack to opposite bytes.
// ReadPackedNormals divides by the same 127: -1 becomes -127 and returns as -1.
int8 PackNormal(fp32 _c)
{
	int32 b = RoundEven(_c * 127.0f);
	if (b > 127)
		b = 127;
	if (b < -127)
		b = -127;
	return int8(b);
}

// Reads the int32 count at _Pos and checks it against the file.
int32 ReadCountAt(CCFile* _pFile, int32 _Pos, int _RecordSize, const char* _pFunction)
{
	// The file is left just behind the count, where the callers read on.
	_pFile->Seek(_Pos);
	int32 n = 0;
	_pFile->ReadLE(n);
	CheckFits(_pFile, n, _RecordSize, Left(_pFile), _pFunction);
	return n;
}

// XDF_CREATE of the system's environment decides deferral.
bool DeferFromEnvironment()
{
	// A nonzero XDF_CREATE makes clusters leave their bulk data in the file. A missing system
	// object or environment raises, and CTM_Cluster::Read asks here first, so reading a cluster
	// needs a registered SYSTEM object.
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spSystem.Get());
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	if (!pEnv)
		ThrowError_static("OpenStream", "No env");
	return pEnv->GetValuei("XDF_CREATE", 0) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Influences
// ---------------------------------------------------------------------------------
void CTM_BDInfluence::Read(CCFile* _pFile, int _Version)
{
	// Version 0 holds a 16-bit bone and a float weight, 6 bytes together. The packed form holds
	// one byte for each, with 255 standing for weight 1, so a byte of 51 gives 0.2.
	if (_Version == 0)
	{
		_pFile->ReadLE(m_iBone);
		_pFile->ReadLE(m_Influence);
	}
	else if (_Version == XMD_INFLUENCE_VERSION)
	{
		uint8 lB[2];
		_pFile->Read(lB, mint(2));
		m_iBone = lB[0];
		m_Influence = fp32(lB[1]) * (1.0f / 255.0f);
	}
	else
		ThrowError_static("CTM_BDInfluence::Read", CStr("Unsupported version %.4x", _Version).Str());
}

void CTM_BDInfluence::ReadArray(CCFile* _pFile, int _Version, CTM_BDInfluence* _pDest, int _Count)
{
	// Older data goes record by record through Read, which also rejects a version it does not
	// know. The packed form is read in blocks to save calls.
	if (_Version < XMD_INFLUENCE_VERSION)
	{
		for (int i = 0; i < _Count; i++)
			_pDest[i].Read(_pFile, _Version);
		return;
	}
	uint8 lBytes[2 * QUANT_BLOCK];
	for (int i = 0; i < _Count;)
	{
		const int n = (_Count - i < QUANT_BLOCK) ? _Count - i : QUANT_BLOCK;
		_pFile->Read(lBytes, mint(2 * n));
		for (int j = 0; j < n; j++)
		{
			_pDest[i + j].m_iBone = lBytes[2 * j];
			_pDest[i + j].m_Influence = fp32(lBytes[2 * j + 1]) * (1.0f / 255.0f);
		}
		i += n;
	}
}

// A bone number over 255 raises, because a cast would silently pick another bone. The weight is
// held to 0..1 by a test that also turns NaN into 0. A weight of 0.75 gives 191.25 and is stored
// as 191.
void CTM_BDInfluence::Write(CCFile* _pFile) const
{
	if (m_iBone > 255)
		ThrowError_static("CTM_BDInfluence::Write", CStr("Bone number %d does not fit an influence record.", int(m_iBone)).Str());
	fp32 w = m_Influence;
	if (!(w > 0.0f))
		w = 0.0f;
	if (w > 1.0f)
		w = 1.0f;
	const uint8 lB[2] = {uint8(m_iBone), uint8(RoundEven(w * 255.0f))};
	_pFile->Write(lB, mint(2));
}

// ---------------------------------------------------------------------------------
// Vertex frames
// ---------------------------------------------------------------------------------
namespace
{
void ReadFloats(CCFile* _pFile, fp32* _pDest, int _n)
{
	_pFile->ReadLE(_pDest, _n);
}

void ReadBox(CCFile* _pFile, CBox3Dfp32& _Box)
{
	fp32 v[6];
	ReadFloats(_pFile, v, 6);
	_Box.m_Min = CVec3Dfp32(v[0], v[1], v[2]);
	_Box.m_Max = CVec3Dfp32(v[3], v[4], v[5]);
}

void WriteBox(CCFile* _pFile, const CBox3Dfp32& _Box)
{
	const fp32 v[6] = {_Box.m_Min.x, _Box.m_Min.y, _Box.m_Min.z, _Box.m_Max.x, _Box.m_Max.y, _Box.m_Max.z};
	_pFile->WriteLE(v, 6);
}

void ReadVec3(CCFile* _pFile, CVec3Dfp32& _v)
{
	ReadFloats(_pFile, _v.k, 3);
}

// _n quantised positions in _Box into _pDest.
void ReadQuantPositions(CCFile* _pFile, CVec3Dfp32* _pDest, int _n, const CBox3Dfp32& _Box)
{
	// The words decode correctly only in the box they were quantised in: the frame's own box for
	// 0x0202 and 0x0203, the mesh box for 0x0204. In an extent from 0 to 10 the word 32768 gives
	// about 5.00008.
	fp32 lStep[3];
	for (int k = 0; k < 3; k++)
		lStep[k] = (_Box.m_Max.k[k] - _Box.m_Min.k[k]) * (1.0f / 65535.0f);
	uint16 lQ[3 * QUANT_BLOCK];
	for (int i = 0; i < _n;)
	{
		const int n = (_n - i < QUANT_BLOCK) ? _n - i : QUANT_BLOCK;
		_pFile->ReadLE(lQ, 3 * n);
		for (int j = 0; j < n; j++)
			for (int k = 0; k < 3; k++)
				_pDest[i + j].k[k] = _Box.m_Min.k[k] + fp32(lQ[3 * j + k]) * lStep[k];
		i += n;
	}
}

void ReadPackedNormals(CCFile* _pFile, CVec3Dfp32* _pDest, int _n)
{
	int8 lB[3 * QUANT_BLOCK];
	for (int i = 0; i < _n;)
	{
		const int n = (_n - i < QUANT_BLOCK) ? _n - i : QUANT_BLOCK;
		_pFile->Read(lB, mint(3 * n));
		for (int j = 0; j < n; j++)
		{
			// Rounding to bytes changes the length a little, so the vector is brought back to unit
			// length.
			CVec3Dfp32 v(fp32(lB[3 * j]) / 127.0f, fp32(lB[3 * j + 1]) / 127.0f, fp32(lB[3 * j + 2]) / 127.0f);
			_pDest[i + j] = v.Normalize();
		}
		i += n;
	}
}

// _n vectors of _nComp floats each, read in blocks of at most 128.
template <class TVec, int _nComp>
void ReadFloatVectors(CCFile* _pFile, TList_Vector<TVec>& _lDest, int _n)
{
	_lDest.SetLen(_n);
	TVec* pDest = _lDest.GetBasePtr();
	// The floats pass through a plain array and are copied by component, so the file layout does
	// not depend on how TVec lies in memory.
	fp32 lBlock[_nComp * QUANT_BLOCK];
	for (int i = 0; i < _n;)
	{
		const int n = (_n - i < QUANT_BLOCK) ? _n - i : QUANT_BLOCK;
		_pFile->ReadLE(lBlock, _nComp * n);
		for (int j = 0; j < n; j++)
			for (int k = 0; k < _nComp; k++)
				pDest[i + j].k[k] = lBlock[_nComp * j + k];
		i += n;
	}
}
} // namespace

// The version decides the layout. 0x0200 has no time, versions up to 0x0202 carry an extra float,
// and up to 0x0201 positions and normals are plain floats. 0x0202 and 0x0203 are quantised in the
// frame's own box; 0x0204 uses _MeshBox and can be deferred. On return the file stands behind the
// frame, where the next one begins.
void CTM_VertexFrame::Read(CCFile* _pFile, const CBox3Dfp32& _MeshBox, bool _bDefer)
{
	int32 Version = 0;
	_pFile->ReadLE(Version);
	if (Version < 0x0200 || Version > 0x0204)
		ThrowError("Read", CStr("Unsupported vertex-frame version %.4x", int(Version)).Str());
	_pFile->ReadLE(m_BoundRadius);
	ReadBox(_pFile, m_BoundBox);
	if (Version <= 0x0202)
	{
		fp32 Skipped;
		_pFile->ReadLE(Skipped);
	}
	ReadVec3(_pFile, m_BoundCenter);
	if (Version == 0x0200)
		m_Time = 1.0f;
	else
		_pFile->ReadLE(m_Time);
	m_FilePos = 0;
	if (Version == 0x0204)
	{
		// m_FilePos keeps the position of the count word, where LoadVertices and LoadNormals
		// start, and a flag bit for a frame that has vertices. A vertex takes 9 bytes: three
		// 16-bit coordinates and three normal bytes.
		const int32 Pos = _pFile->Pos();
		int32 n = 0;
		_pFile->ReadLE(n);
		CheckFits(_pFile, n, 9, Left(_pFile), "CTM_VertexFrame::Read");
		// Set for deferred and loaded frames alike, since GetIndexLimit and the comparison between
		// frames depend on it.
		m_nStored = n;
		m_FilePos = uint32(Pos) & TM_FILEPOS_MASK;
		if (n > 0)
			m_FilePos |= uint32(TM_FILEPOS_HASDATA);
		if (_bDefer)
			_pFile->RelSeek(9 * n);
		else
		{
			LoadVertices(_pFile, _MeshBox);
			LoadNormals(_pFile);
			// The loaders seek on their own, so the end of the frame is set explicitly. With the
			// count at 100 and 10 vertices it is 100 + 4 + 90 = 194.
			_pFile->Seek(Pos + 4 + 9 * n);
		}
		return;
	}
	int32 n = 0;
	_pFile->ReadLE(n);
	if (Version <= 0x0201)
	{
		CheckFits(_pFile, n, 24, Left(_pFile), "CTM_VertexFrame::Read");
		ReadFloatVectors<CVec3Dfp32, 3>(_pFile, m_lVertices, n);
		ReadFloatVectors<CVec3Dfp32, 3>(_pFile, m_lNormals, n);
	}
	else
	{
		CheckFits(_pFile, n, 9, Left(_pFile), "CTM_VertexFrame::Read");
		m_lVertices.SetLen(n);
		m_lNormals.SetLen(n);
		ReadQuantPositions(_pFile, m_lVertices.GetBasePtr(), n, m_BoundBox);
		ReadPackedNormals(_pFile, m_lNormals.GetBasePtr(), n);
	}
	m_nStored = n;
}

// Reads a frame without a version word, in which position and normal alternate per vertex. The
// stored box is skipped and built again from the vertices. Everything is loaded at once, so
// m_FilePos becomes 0 and the load methods find nothing to do.
void CTM_VertexFrame::ReadOld(CCFile* _pFile)
{
	_pFile->ReadLE(m_BoundRadius);
	CBox3Dfp32 Skipped;
	ReadBox(_pFile, Skipped);
	fp32 SkippedFloat;
	_pFile->ReadLE(SkippedFloat);
	ReadVec3(_pFile, m_BoundCenter);
	int32 n = 0;
	_pFile->ReadLE(n);
	CheckFits(_pFile, n, 24, Left(_pFile), "CTM_VertexFrame::ReadOld");
	m_lVertices.SetLen(n);
	m_lNormals.SetLen(n);
	m_BoundBox = CBox3Dfp32(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
	for (int i = 0; i < n; i++)
	{
		fp32 v[6];
		ReadFloats(_pFile, v, 6);
		m_lVertices[i] = CVec3Dfp32(v[0], v[1], v[2]);
		m_lNormals[i] = CVec3Dfp32(v[3], v[4], v[5]);
		m_BoundBox.Expand(m_lVertices[i]);
	}
	m_nStored = n;
	m_FilePos = 0;
}

// A position of 0 means that the file holds nothing for this frame. The vertices are decoded into
// a local list that replaces m_lVertices at the end, so a failed read leaves the frame as it was.
// _MeshBox must equal the box used for writing, or the shape comes out scaled and shifted.
int CTM_VertexFrame::LoadVertices(CCFile* _pFile, const CBox3Dfp32& _MeshBox)
{
	const int32 Pos = int32(m_FilePos & TM_FILEPOS_MASK);
	if (!Pos)
		return 0;
	const int32 n = ReadCountAt(_pFile, Pos, 9, "CTM_VertexFrame::LoadVertices");
	TList_Vector<CVec3Dfp32> lV;
	lV.SetLen(n);
	ReadQuantPositions(_pFile, lV.GetBasePtr(), n, _MeshBox);
	m_lVertices = lV;
	m_nStored = n;
	m_FilePos = (m_FilePos & TM_FILEPOS_MASK) | ((n > 0) ? uint32(TM_FILEPOS_HASDATA) : 0u);
	return n;
}

void CTM_VertexFrame::LoadNormals(CCFile* _pFile)
{
	const int32 Pos = int32(m_FilePos & TM_FILEPOS_MASK);
	if (!(m_FilePos & TM_FILEPOS_HASDATA) || !Pos)
		return;
	const int32 n = ReadCountAt(_pFile, Pos, 9, "CTM_VertexFrame::LoadNormals");
	// The normals lie behind the whole run of positions, which takes 6 bytes per vertex.
	_pFile->RelSeek(6 * n);
	TList_Vector<CVec3Dfp32> lN;
	lN.SetLen(n);
	ReadPackedNormals(_pFile, lN.GetBasePtr(), n);
	m_lNormals = lN;
}

// Writes what LoadVertices and LoadNormals expect: the count, then the positions of the whole
// frame, then its normals. Quantise pins positions outside _MeshBox to its faces, so the mesh box
// has to enclose the frame before this call or the shape is flattened there.
void CTM_VertexFrame::Write(CCFile* _pFile, const CBox3Dfp32& _MeshBox) const
{
	const int n = m_lVertices.Len();
	if (m_lNormals.Len() != n)
		ThrowError("Write", "Invalid normal-count.");
	_pFile->WriteLE(int32(XMD_VFRAME_VERSION));
	_pFile->WriteLE(m_BoundRadius);
	WriteBox(_pFile, m_BoundBox);
	_pFile->WriteLE(m_BoundCenter.k, 3);
	_pFile->WriteLE(m_Time);
	_pFile->WriteLE(int32(n));
	const CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	const CVec3Dfp32* pN = m_lNormals.GetBasePtr();
	uint16 lQ[3 * QUANT_BLOCK];
	for (int i = 0; i < n;)
	{
		const int nB = (n - i < QUANT_BLOCK) ? n - i : QUANT_BLOCK;
		for (int j = 0; j < nB; j++)
			for (int k = 0; k < 3; k++)
				lQ[3 * j + k] = Quantise(pV[i + j].k[k], _MeshBox.m_Min.k[k], _MeshBox.m_Max.k[k]);
		_pFile->WriteLE(lQ, 3 * nB);
		i += nB;
	}
	int8 lB[3 * QUANT_BLOCK];
	for (int i = 0; i < n;)
	{
		const int nB = (n - i < QUANT_BLOCK) ? n - i : QUANT_BLOCK;
		for (int j = 0; j < nB; j++)
			for (int k = 0; k < 3; k++)
				lB[3 * j + k] = PackNormal(pN[i + j].k[k]);
		_pFile->Write(lB, mint(3 * nB));
		i += nB;
	}
}

// ---------------------------------------------------------------------------------
// Texture frames
// ---------------------------------------------------------------------------------
namespace
{
void ReadQuantTVertices(CCFile* _pFile, CVec2Dfp32* _pDest, int _n, const fp32* _pBound)
{
	// _pBound holds minimum u, minimum v, maximum u and maximum v, the order in which
	// CTM_TVertexFrame::Write stores them.
	const fp32 StepU = (_pBound[2] - _pBound[0]) * (1.0f / 65535.0f);
	const fp32 StepV = (_pBound[3] - _pBound[1]) * (1.0f / 65535.0f);
	uint16 lQ[2 * QUANT_BLOCK];
	for (int i = 0; i < _n;)
	{
		const int n = (_n - i < QUANT_BLOCK) ? _n - i : QUANT_BLOCK;
		_pFile->ReadLE(lQ, 2 * n);
		for (int j = 0; j < n; j++)
		{
			_pDest[i + j].x = _pBound[0] + fp32(lQ[2 * j]) * StepU;
			_pDest[i + j].y = _pBound[1] + fp32(lQ[2 * j + 1]) * StepV;
		}
		i += n;
	}
}
} // namespace

// Version 0 stores floats, and 0x0200 stores words scaled to bounds that stand in front of them;
// both are read at once. XMD_TFRAME_VERSION has the same layout as 0x0200 but its position is
// recorded, so the data can wait in the file for LoadTVertices.
void CTM_TVertexFrame::Read(CCFile* _pFile, int _Version, bool _bDefer)
{
	if (_Version != 0 && _Version != 0x0200 && _Version != XMD_TFRAME_VERSION)
		ThrowError("Read", CStr("Unsupported version %.4x", _Version).Str());
	if (_Version == XMD_TFRAME_VERSION)
	{
		const int32 Pos = _pFile->Pos();
		int32 n = 0;
		_pFile->ReadLE(n);
		// The count has been read but the 16 bytes of bounds have not, so they are taken off the
		// space for coordinates. Count, bounds and coordinates make 4 + 16 + 4 * n bytes, which
		// gives the 20 in the seek below.
		CheckFits(_pFile, n, 4, Left(_pFile) - 16, "CTM_TVertexFrame::Read");
		m_nStored = n;
		m_FilePos = (uint32(Pos) & TM_FILEPOS_MASK) | ((n > 0) ? uint32(TM_FILEPOS_HASDATA) : 0u);
		if (_bDefer)
			_pFile->RelSeek(16 + 4 * n);
		else
		{
			LoadTVertices(_pFile);
			_pFile->Seek(Pos + 20 + 4 * n);
		}
		return;
	}
	m_FilePos = 0;
	int32 n = 0;
	_pFile->ReadLE(n);
	if (_Version == 0)
	{
		CheckFits(_pFile, n, 8, Left(_pFile), "CTM_TVertexFrame::Read");
		ReadFloatVectors<CVec2Dfp32, 2>(_pFile, m_lTVertices, n);
	}
	else
	{
		fp32 lBound[4];
		ReadFloats(_pFile, lBound, 4);
		CheckFits(_pFile, n, 4, Left(_pFile), "CTM_TVertexFrame::Read");
		m_lTVertices.SetLen(n);
		ReadQuantTVertices(_pFile, m_lTVertices.GetBasePtr(), n, lBound);
	}
	m_nStored = n;
}

// Reads count and bounds again from the recorded position, so the caller must pass the same file
// that Read used. Bounds and coordinates are replaced together once the whole block has been read.
int CTM_TVertexFrame::LoadTVertices(CCFile* _pFile)
{
	const int32 Pos = int32(m_FilePos & TM_FILEPOS_MASK);
	if (!Pos)
		return 0;
	_pFile->Seek(Pos);
	int32 n = 0;
	_pFile->ReadLE(n);
	fp32 lBound[4];
	ReadFloats(_pFile, lBound, 4);
	CheckFits(_pFile, n, 4, Left(_pFile), "CTM_TVertexFrame::LoadTVertices");
	TList_Vector<CVec2Dfp32> lT;
	lT.SetLen(n);
	ReadQuantTVertices(_pFile, lT.GetBasePtr(), n, lBound);
	for (int k = 0; k < 4; k++)
		m_TBound[k] = lBound[k];
	m_lTVertices = lT;
	m_nStored = n;
	m_FilePos = (m_FilePos & TM_FILEPOS_MASK) | ((n > 0) ? uint32(TM_FILEPOS_HASDATA) : 0u);
	return n;
}

// The bounds come from this frame's own coordinates, so the 65536 steps cover just the range in
// use. They are also kept in m_TBound, so writing changes the frame object.
void CTM_TVertexFrame::Write(CCFile* _pFile)
{
	const int n = m_lTVertices.Len();
	const CVec2Dfp32* pT = m_lTVertices.GetBasePtr();
	fp32 lBound[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
	for (int i = 0; i < n; i++)
	{
		lBound[0] = (pT[i].x < lBound[0]) ? pT[i].x : lBound[0];
		lBound[1] = (pT[i].y < lBound[1]) ? pT[i].y : lBound[1];
		lBound[2] = (pT[i].x > lBound[2]) ? pT[i].x : lBound[2];
		lBound[3] = (pT[i].y > lBound[3]) ? pT[i].y : lBound[3];
	}
	_pFile->WriteLE(int32(n));
	_pFile->WriteLE(lBound, 4);
	for (int k = 0; k < 4; k++)
		m_TBound[k] = lBound[k];
	uint16 lQ[2 * QUANT_BLOCK];
	for (int i = 0; i < n;)
	{
		const int nB = (n - i < QUANT_BLOCK) ? n - i : QUANT_BLOCK;
		for (int j = 0; j < nB; j++)
		{
			lQ[2 * j] = Quantise(pT[i + j].x, lBound[0], lBound[2]);
			lQ[2 * j + 1] = Quantise(pT[i + j].y, lBound[1], lBound[3]);
		}
		_pFile->WriteLE(lQ, 2 * nB);
		i += nB;
	}
}

// ---------------------------------------------------------------------------------
// Cluster blocks
// ---------------------------------------------------------------------------------
int CTM_Cluster::GetIndexLimit() const
{
	// Gives the number of vertices an index may address. A deferred frame has no vertices loaded,
	// so its stored count stands in and index lists can be checked before the positions are read.
	// Without frames the limit is 0 and no index passes.
	if (!m_lFrames.Len())
		return 0;
	const CTM_VertexFrame& F = m_lFrames.GetBasePtr()[0];
	return F.m_lVertices.Len() ? F.m_lVertices.Len() : F.m_nStored;
}

// The list is passed in rather than taken from the cluster, so it can be judged before it is
// installed. The frames must have been read by then, because the vertex limit comes from frame 0.
void CTM_Cluster::CheckTriangles(const TList_Vector<CTM_Triangle>& _lTris) const
{
	const int nV = GetIndexLimit();
	// The renderer's records count vertices and triangles in 16 bits.
	if (nV > CTM_CLUSTER_MAXVERTICES)
		ThrowCorrupt(CStr("%d vertices in a cluster of at most %d", nV, int(CTM_CLUSTER_MAXVERTICES)).Str());
	if (_lTris.Len() > CTM_CLUSTER_MAXLISTTRIANGLES)
		ThrowCorrupt(CStr("%d triangles in a cluster of at most %d", _lTris.Len(), int(CTM_CLUSTER_MAXLISTTRIANGLES)).Str());
	const CTM_Triangle* pT = _lTris.GetBasePtr();
	for (int t = 0; t < _lTris.Len(); t++)
		for (int k = 0; k < 3; k++)
			if (pT[t].m_iV[k] >= nV)
				ThrowCorrupt(CStr("triangle %d uses vertex %d of %d", t, int(pT[t].m_iV[k]), nV).Str());
}

void CTM_Cluster::CheckPrimitives(const TList_Vector<uint16>& _liPrim) const
{
	const int nV = GetIndexLimit();
	const uint16* pPrim = _liPrim.GetBasePtr();
	const int nPrim = _liPrim.Len();
	if (nPrim > CTM_CLUSTER_MAXPRIMITIVES)
		ThrowCorrupt(CStr("%d primitive words in a cluster of at most %d", nPrim, int(CTM_CLUSTER_MAXPRIMITIVES)).Str());
	// Runs before the iterator is used, since the iterator takes its types and counts from these
	// same words.
	CRCPrimStreamIterator::CheckStoredStream(pPrim, nPrim);
	CRCPrimStreamIterator It(pPrim, nPrim);
	if (!It.IsValid())
		return;
	do
	{
		const uint16* p = It.GetCurrentPointer();
		const int Type = It.GetCurrentType();
		// p[0] counts triangles or quads for those two types and single indices for the others. A
		// run of 2 triangles thus has 6 indices, p[1] to p[6].
		const int PerPrim = (Type == CRC_RIP_TRIANGLES) ? 3 : ((Type == CRC_RIP_QUADS) ? 4 : 1);
		const int n = p[0] * PerPrim;
		for (int i = 1; i <= n; i++)
			if (p[i] >= nV)
				ThrowCorrupt(CStr("primitive uses vertex %d of %d", int(p[i]), nV).Str());
	} while (It.Next());
}

void CTM_Cluster::CheckEdges(const TList_Vector<CTM_Edge>& _lEdges) const
{
	const int nV = GetIndexLimit();
	if (_lEdges.Len() > CTM_CLUSTER_MAXEDGES)
		ThrowCorrupt(CStr("%d edges in a cluster of at most %d", _lEdges.Len(), int(CTM_CLUSTER_MAXEDGES)).Str());
	for (int e = 0; e < _lEdges.Len(); e++)
		for (int k = 0; k < 2; k++)
			if (_lEdges[e].m_iV[k] >= nV)
				ThrowCorrupt(CStr("edge %d uses vertex %d of %d", e, int(_lEdges[e].m_iV[k]), nV).Str());
}

// A run that ends exactly at nInf passes. The sum is formed as int, so a 16-bit start plus a count
// cannot wrap to a small number.
void CTM_Cluster::CheckBoneDeform() const
{
	const int nInf = m_lBDInfluence.Len();
	for (int i = 0; i < m_lBDVertexInfo.Len(); i++)
	{
		const CTM_BDVertexInfo& VI = m_lBDVertexInfo[i];
		if (int(VI.m_iBoneInfluence) + int(VI.m_nBones) > nInf)
			ThrowCorrupt(CStr("vertex %d has influences %d+%d of %d", i, int(VI.m_iBoneInfluence), int(VI.m_nBones), nInf).Str());
	}
}

// Makes the weights of a vertex sum to 1 without rescaling them: earlier weights stand, cut off
// where the sum reaches 1, and the last takes what is left. 0.5, 0.25, 0.1 becomes 0.5, 0.25,
// 0.25, and 0.6, 0.5, 0.3 becomes 0.6, 0.4, 0. A single influence gets 1. Vertices without
// influences are skipped and reported together in one warning.
void CTM_Cluster::NormalizeWeights()
{
	const int nInf = m_lBDInfluence.Len();
	CTM_BDInfluence* pInf = m_lBDInfluence.GetBasePtr();
	int nEmpty = 0;
	for (int i = 0; i < m_lBDVertexInfo.Len(); i++)
	{
		const CTM_BDVertexInfo& VI = m_lBDVertexInfo[i];
		const int f = VI.m_iBoneInfluence, c = VI.m_nBones;
		if (!c)
		{
			nEmpty++;
			continue;
		}
		if (f + c > nInf)
			ThrowCorrupt(CStr("vertex %d has influences %d+%d of %d", i, f, c, nInf).Str());
		fp32 s = 0.0f;
		for (int j = 0; j < c - 1; j++)
		{
			fp32& w = pInf[f + j].m_Influence;
			if (s + w > 1.0f)
				w = 1.0f - s;
			s += w;
		}
		pInf[f + c - 1].m_Influence = 1.0f - s;
	}
	if (nEmpty)
		LogToSystemLog(CStr("WARNING: %d vertices without bone influences (%s)", nEmpty, FileName()));
}

// The five index lists share one loader shape: count at the position, then records of
// _nWords 16-bit words. _Check sees the new list before it replaces the old one, so a
// list that fails its check is never installed.
template <class T, class FCheck>
static void LoadWordList(CCFile* _pFile, int32 _Pos, TList_Vector<T>& _lDest, int _nWords, const char* _pFunction,
	FCheck _Check)
{
	// Position 0 stands for a block the file does not have; the cluster's list then stays as it
	// is.
	if (!_Pos)
		return;
	const int32 n = ReadCountAt(_pFile, _Pos, 2 * _nWords, _pFunction);
	TList_Vector<T> l;
	l.SetLen(n);
	// The records are read as one flat run of words, so T must consist of exactly _nWords 16-bit
	// members.
	if (n)
		_pFile->ReadLE((uint16*)l.GetBasePtr(), n * _nWords);
	_Check(l);
	_lDest = l;
}

void CTM_Cluster::LoadTriangles(CCFile* _pFile)
{
	LoadWordList(_pFile, m_FilePos_Triangles, m_lTriangles, 3, "CTM_Cluster::LoadTriangles",
		[this](const TList_Vector<CTM_Triangle>& _l) { CheckTriangles(_l); });
}

void CTM_Cluster::LoadPrimitives(CCFile* _pFile)
{
	LoadWordList(_pFile, m_FilePos_Primitives, m_liPrimitives, 1, "CTM_Cluster::LoadPrimitives",
		[this](const TList_Vector<uint16>& _l) { CheckPrimitives(_l); });
}

void CTM_Cluster::LoadEdges(CCFile* _pFile)
{
	LoadWordList(_pFile, m_FilePos_Edges, m_lEdges, 2, "CTM_Cluster::LoadEdges",
		[this](const TList_Vector<CTM_Edge>& _l) { CheckEdges(_l); });
}

void CTM_Cluster::LoadEdgeTris(CCFile* _pFile)
{
	// Triangle numbers address the cluster's triangles (the stored count when they are
	// not loaded).
	LoadWordList(_pFile, m_FilePos_EdgeTris, m_lEdgeTris, 2, "CTM_Cluster::LoadEdgeTris",
		[this, _pFile](const TList_Vector<CTM_EdgeTris>& _l) {
			// The count may have to be fetched from the triangle block, which moves the file
			// position. That does no harm to the edge list, because it has been read in full
			// before the check runs. A value of -1 passes, as it marks a side without a triangle.
			int nTris = m_lTriangles.Len();
			if (!nTris && m_FilePos_Triangles)
				nTris = ReadCountAt(_pFile, m_FilePos_Triangles, 6, "CTM_Cluster::LoadEdgeTris");
			for (int e = 0; e < _l.Len(); e++)
				for (int k = 0; k < 2; k++)
					if (_l[e].m_iTri[k] < -1 || _l[e].m_iTri[k] >= nTris)
						ThrowCorrupt(CStr("edge %d names triangle %d of %d", e, int(_l[e].m_iTri[k]), nTris).Str());
		});
}

void CTM_Cluster::LoadTriEdges(CCFile* _pFile)
{
	LoadWordList(_pFile, m_FilePos_TriEdges, m_lTriEdges, 3, "CTM_Cluster::LoadTriEdges",
		[this, _pFile](const TList_Vector<CTM_TriEdges>& _l) {
			// When the edges are not loaded their stored count is used, so this list can be loaded
			// before them. Edge numbers are unsigned, which leaves just the upper limit to test.
			int nEdges = m_lEdges.Len();
			if (!nEdges && m_FilePos_Edges)
				nEdges = ReadCountAt(_pFile, m_FilePos_Edges, 4, "CTM_Cluster::LoadTriEdges");
			for (int t = 0; t < _l.Len(); t++)
				for (int k = 0; k < 3; k++)
					if (_l[t].m_iEdges[k] >= nEdges)
						ThrowCorrupt(CStr("triangle %d names edge %d of %d", t, int(_l[t].m_iEdges[k]), nEdges).Str());
		});
}

void CTM_Cluster::LoadBoneDeform(CCFile* _pFile)
{
	if (!m_FilePos_BoneDeform)
		return;
	// The block holds three counted lists in a row: 4-byte vertex records, 2-byte influences and
	// the bytes of the matrix map. Where a later count lies depends on the lists before it, so
	// each is checked as it comes up.
	const int32 nVI = ReadCountAt(_pFile, m_FilePos_BoneDeform, 4, "CTM_Cluster::LoadBoneDeform");
	TList_Vector<CTM_BDVertexInfo> lVI;
	lVI.SetLen(nVI);
	for (int i = 0; i < nVI; i++)
	{
		uint8 lB[4];
		_pFile->Read(lB, mint(4));
		lVI[i].m_Spare = lB[0];
		lVI[i].m_nBones = lB[1];
		lVI[i].m_iBoneInfluence = MRTC_LoadLE16(lB + 2);
	}
	int32 nInf = 0;
	_pFile->ReadLE(nInf);
	CheckFits(_pFile, nInf, 2, Left(_pFile), "CTM_Cluster::LoadBoneDeform");
	TList_Vector<CTM_BDInfluence> lInf;
	lInf.SetLen(nInf);
	CTM_BDInfluence::ReadArray(_pFile, XMD_INFLUENCE_VERSION, lInf.GetBasePtr(), nInf);
	int32 nMap = 0;
	_pFile->ReadLE(nMap);
	CheckFits(_pFile, nMap, 1, Left(_pFile), "CTM_Cluster::LoadBoneDeform");
	TThinArray<uint8> lMap;
	lMap.SetLen(nMap);
	if (nMap)
		_pFile->Read(lMap.GetBasePtr(), mint(nMap));
	// Nothing replaces the cluster's lists before the block has been read and checked.
	TList_Vector<CTM_BDVertexInfo> lOldVI = m_lBDVertexInfo;
	// NormalizeWeights works on the cluster's own lists, so the new ones must be installed before
	// it can check them. The old ones are kept to be put back if it raises.
	TList_Vector<CTM_BDInfluence> lOldInf = m_lBDInfluence;
	m_lBDVertexInfo = lVI;
	m_lBDInfluence = lInf;
	try
	{
		NormalizeWeights();
	}
	catch (CCException&)
	{
		m_lBDVertexInfo = lOldVI;
		m_lBDInfluence = lOldInf;
		throw;
	}
	// An empty map leaves the flag and the present map unchanged. CTM_Cluster::Read clears both
	// before it comes here.
	if (nMap)
	{
		m_Flags |= TM_CLUSTER_MATRIXMAP;
		m_liBDMatrixMap = lMap;
	}
}

// ---------------------------------------------------------------------------------
// CTM_Cluster::Read / Write
// ---------------------------------------------------------------------------------
namespace
{
// The file of the current entry, checked: an entry's data must lie in the file.
CCFile* EntryFile(CDataFile* _pDFile)
{
	return _pDFile->GetFile();
}

// Checks that _nRecords records of _RecordSize bytes after _HeadBytes fit the entry.
void CheckEntry(CDataFile* _pDFile, int64 _nRecords, int64 _RecordSize, int64 _HeadBytes, const char* _pWhat)
{
	// The limit is the entry's own size, so a count that would run into the next entry is caught
	// even when the file is long enough for it.
	const int64 Size = _pDFile->GetEntrySize();
	if (_nRecords < 0 || _HeadBytes + _nRecords * _RecordSize > Size)
		ThrowError_static("CTriangleMeshCore::Read", CStr("Corrupt model. (%s: %d records in %d bytes) (%s)", _pWhat,
			int(_nRecords), int(Size), _pDFile->GetFile()->GetFileName().Str()).Str());
}

// A block with an int32 count at the start of the current entry: its position, after
// checking the count against the entry.
int32 BlockPos(CDataFile* _pDFile, int _RecordSize, const char* _pWhat)
{
	// The entry is tested for the 4 bytes of the count before they are read, and for the records
	// afterwards. The position returned is that of the count itself, because the load methods seek
	// there and read it again.
	CCFile* pFile = EntryFile(_pDFile);
	const int32 Pos = pFile->Pos();
	CheckEntry(_pDFile, 0, 0, 4, _pWhat);
	int32 n = 0;
	pFile->ReadLE(n);
	CheckEntry(_pDFile, n, _RecordSize, 4, _pWhat);
	return Pos;
}

// Old (below 0x0101) blocks of user-1 records of 16-bit words without a count word.
template <class T>
void ReadOldWords(CDataFile* _pDFile, TList_Vector<T>& _lDest, int _nWords, const char* _pWhat)
{
	// These blocks begin directly with the records, and the count comes from the entry's user
	// data.
	const int n = _pDFile->GetUserData();
	CheckEntry(_pDFile, n, 2 * _nWords, 0, _pWhat);
	_lDest.SetLen(n);
	if (n)
		EntryFile(_pDFile)->ReadLE((uint16*)_lDest.GetBasePtr(), n * _nWords);
}
} // namespace

// Walks through the cluster's entries. MISCELLANEOUS, VERTEXFRAMES, TVERTEXFRAMES and TRIANGLES
// are required in this sequence; optional entries are searched from a saved position that is
// restored afterwards. Index lists come after the frames, since their checks need the vertex
// count. m_pMesh and its bounding box have to be set before the call, because positions are
// decoded in that box.
void CTM_Cluster::Read(CDataFile* _pDFile, bool _bOldFrames)
{
	bool bDefer = DeferFromEnvironment();
	// Clusters inside compressed data have positions in the expanded bytes, not in the
	// mesh file: they are read whole.
	if (m_Flags & TM_CLUSTER_DEFERRED)
		bDefer = false;
	// On entry the flag is DecompressAll's request to read everything. From here on it says that
	// this cluster's data was left in the file, so it is cleared now and set again below if
	// deferral applies.
	m_Flags &= ~uint32(TM_CLUSTER_DEFERRED);

	if (!_pDFile->GetNext("MISCELLANEOUS"))
		ThrowError("CTriangleMeshCore::Read", CStr("Corrupt model. (0) (%s)", FileName()).Str());
	{
		CCFile* pFile = EntryFile(_pDFile);
		// The user data tells which fields exist: revision 1 adds the animation time and revision
		// 2 a version word at the front. Without that word the cluster counts as 0x0100.
		const int Revision = _pDFile->GetUserData();
		uint32 Version = 0x0100;
		if (Revision >= 2)
			pFile->ReadLE(Version);
		if (Version >= 0x0101)
		{
			uint32 Flags = 0;
			uint32 iSurface = 0;
			pFile->ReadLE(Flags);
			pFile->ReadLE(iSurface);
			// The file keeps two flag bits at the bottom of the word. They are shifted to their
			// place in m_Flags, and the other bits there stay as they are.
			m_Flags = (m_Flags & ~uint32(TM_CLUSTER_STOREDMASK)) | ((Flags & 3) << TM_CLUSTER_STOREDSHIFT);
			m_iSurface = int32(iSurface);
		}
		else
		{
			uint16 Flags = 0;
			uint16 iSurface = 0;
			uint32 Skipped = 0;
			pFile->ReadLE(Flags);
			pFile->ReadLE(iSurface);
			pFile->ReadLE(Skipped);
			m_Flags = (m_Flags & ~uint32(TM_CLUSTER_STOREDMASK)) | ((uint32(Flags) & 3) << TM_CLUSTER_STOREDSHIFT);
			m_iSurface = iSurface;
			// The blocks of this version do not get a recorded position from which they could be
			// loaded later, so they are read now.
			bDefer = false;
		}
		pFile->ReadLE(m_BoundRadius);
		ReadBox(pFile, m_BoundBox);
		if (Revision >= 1)
			pFile->ReadLE(m_AnimTime);
		if (Version >= 0x0101 && bDefer)
			m_Flags |= TM_CLUSTER_DEFERRED;
		// Cleared because 0 means an absent block, and the optional positions are set further down
		// just when their entries are found.
		m_FilePos_BoneDeform = m_FilePos_Triangles = m_FilePos_Primitives = 0;
		m_FilePos_Edges = m_FilePos_EdgeTris = m_FilePos_TriEdges = 0;

		// Vertex frames
		if (!_pDFile->GetNext("VERTEXFRAMES"))
			ThrowError("CTriangleMeshCore::Read", CStr("Corrupt model. (1) (%s)", FileName()).Str());
		pFile = EntryFile(_pDFile);
		const int nFrames = _pDFile->GetUserData();
		// 48 bytes is the smallest frame: radius, box, float, centre and count in ReadOld take 4 +
		// 24 + 4 + 12 + 4. This bounds the number of frames before the list is sized.
		CheckEntry(_pDFile, nFrames, 48, (Version >= 0x0101) ? 4 : 0, "VERTEXFRAMES");
		m_lFrames.SetLen(nFrames);
		if (Version >= 0x0101)
		{
			uint32 Count;
			pFile->ReadLE(Count);
		}
		const CBox3Dfp32 MeshBox = m_pMesh ? m_pMesh->m_BoundBox : CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
		for (int f = 0; f < nFrames; f++)
		{
			CTM_VertexFrame& F = m_lFrames[f];
			if (_bOldFrames)
				F.ReadOld(pFile);
			else
				F.Read(pFile, MeshBox, IsDeferred());
			// The index checks look at frame 0 alone, so the other frames must have the same
			// number of vertices for the indices to hold there too.
			if (F.m_nStored != m_lFrames[0].m_nStored)
				ThrowCorrupt(CStr("frame %d has %d vertices, frame 0 has %d", f, int(F.m_nStored), int(m_lFrames[0].m_nStored)).Str());
		}
		const int nV = GetIndexLimit();

		// Texture frames
		if (!_pDFile->GetNext("TVERTEXFRAMES"))
			ThrowError("CTriangleMeshCore::Read", CStr("Corrupt model. (2) (%s)", FileName()).Str());
		pFile = EntryFile(_pDFile);
		const int nTFrames = _pDFile->GetUserData();
		const int TVersion = _pDFile->GetUserData2();
		CheckEntry(_pDFile, nTFrames, 4, 0, "TVERTEXFRAMES");
		m_lTFrames.SetLen(nTFrames);
		for (int f = 0; f < nTFrames; f++)
		{
			CTM_TVertexFrame& F = m_lTFrames[f];
			F.Read(pFile, TVersion, IsDeferred());
			if (F.m_nStored != nV && F.m_nStored != 0)
				ThrowCorrupt(CStr("texture frame %d has %d coordinates for %d vertices", f, int(F.m_nStored), nV).Str());
		}

		// Bone data, searched from the texture frames on.
		m_lBDVertexInfo.Clear();
		m_lBDInfluence.Clear();
		m_liBDMatrixMap.SetLen(0);
		m_Flags &= ~uint32(TM_CLUSTER_BONEDEFORM | TM_CLUSTER_MATRIXMAP);
		if (Version >= 0x0101)
		{
			// The saved position keeps the search for an optional entry from moving the starting
			// point for TRIANGLES, whether the entry is found or not.
			_pDFile->PushPosition();
			if (_pDFile->GetNext("BONEDEFORM"))
			{
				m_Flags |= TM_CLUSTER_BONEDEFORM;
				m_FilePos_BoneDeform = BlockPos(_pDFile, 4, "BONEDEFORM");
				if (!IsDeferred())
					LoadBoneDeform(EntryFile(_pDFile));
			}
			_pDFile->PopPosition();
		}
		else
		{
			_pDFile->PushPosition();
			if (_pDFile->GetNext("BONEVERTEXINFO"))
			{
				const int n = _pDFile->GetUserData();
				if (n < 0 || int64(n) * 4 != _pDFile->GetEntrySize())
					ThrowCorrupt("BONEVERTEXINFO length");
				m_lBDVertexInfo.SetLen(n);
				for (int i = 0; i < n; i++)
				{
					uint8 lB[4];
					EntryFile(_pDFile)->Read(lB, mint(4));
					m_lBDVertexInfo[i].m_Spare = lB[0];
					m_lBDVertexInfo[i].m_nBones = lB[1];
					m_lBDVertexInfo[i].m_iBoneInfluence = MRTC_LoadLE16(lB + 2);
				}
			}
			_pDFile->PopPosition();
			_pDFile->PushPosition();
			if (_pDFile->GetNext("BONEINFLUENCE"))
			{
				const int n = _pDFile->GetUserData();
				const int IVersion = _pDFile->GetUserData2();
				CheckEntry(_pDFile, n, (IVersion < XMD_INFLUENCE_VERSION) ? 6 : 2, 0, "BONEINFLUENCE");
				m_lBDInfluence.SetLen(n);
				CTM_BDInfluence::ReadArray(EntryFile(_pDFile), IVersion, m_lBDInfluence.GetBasePtr(), n);
				// Needs the vertex records, which say which influences belong together, so
				// BONEVERTEXINFO is read before this entry.
				NormalizeWeights();
			}
			_pDFile->PopPosition();
			_pDFile->PushPosition();
			if (_pDFile->GetNext("BONEMATRIXMAP"))
			{
				const int n = _pDFile->GetUserData();
				CheckEntry(_pDFile, n, 1, 0, "BONEMATRIXMAP");
				m_liBDMatrixMap.SetLen(n);
				if (n)
					EntryFile(_pDFile)->Read(m_liBDMatrixMap.GetBasePtr(), mint(n));
			}
			_pDFile->PopPosition();
			// In this version no single entry marks bone deformation, so the flag follows from the
			// vertex records. The check after it also covers a file without a BONEINFLUENCE entry,
			// for which NormalizeWeights did not run.
			if (m_lBDVertexInfo.Len())
				m_Flags |= TM_CLUSTER_BONEDEFORM;
			CheckBoneDeform();
		}

		// Triangles
		if (!_pDFile->GetNext("TRIANGLES"))
			ThrowError("CTriangleMeshCore::Read", CStr("Corrupt model. (24) (%s)", FileName()).Str());
		if (Version >= 0x0101)
		{
			m_FilePos_Triangles = BlockPos(_pDFile, 6, "TRIANGLES");
			if (!IsDeferred())
				LoadTriangles(EntryFile(_pDFile));
		}
		else
		{
			// The list is checked locally and installed afterwards, as LoadWordList does for the
			// newer form.
			TList_Vector<CTM_Triangle> lTris;
			ReadOldWords(_pDFile, lTris, 3, "TRIANGLES");
			CheckTriangles(lTris);
			m_lTriangles = lTris;
		}

		// Primitives and edges, each searched from the triangles on.
		_pDFile->PushPosition();
		if (_pDFile->GetNext("PRIMITIVES"))
		{
			if (Version >= 0x0101)
			{
				m_FilePos_Primitives = BlockPos(_pDFile, 2, "PRIMITIVES");
				if (!IsDeferred())
					LoadPrimitives(EntryFile(_pDFile));
			}
			else
			{
				TList_Vector<uint16> liPrim;
				ReadOldWords(_pDFile, liPrim, 1, "PRIMITIVES");
				CheckPrimitives(liPrim);
				m_liPrimitives = liPrim;
			}
		}
		_pDFile->PopPosition();
		if (Version >= 0x0101)
		{
			struct CBlock
			{
				const char* m_pName;
				int32* m_pPos;
				int m_RecordSize;
			};
			const CBlock lBlocks[] = {{"EDGES", &m_FilePos_Edges, 4}, {"EDGETRIS", &m_FilePos_EdgeTris, 4},
				{"TRIEDGES", &m_FilePos_TriEdges, 6}};
			for (const CBlock& B : lBlocks)
			{
				// Each block is searched from the same place, so their order in the file does not
				// matter. For a deferred cluster the recorded position is what the load methods
				// later work from.
				_pDFile->PushPosition();
				if (_pDFile->GetNext(B.m_pName))
					*B.m_pPos = BlockPos(_pDFile, B.m_RecordSize, B.m_pName);
				_pDFile->PopPosition();
			}
			// Loaded in this order so that each check finds the lists it names.
			if (!IsDeferred())
			{
				CCFile* pF = EntryFile(_pDFile);
				LoadEdges(pF);
				LoadEdgeTris(pF);
				LoadTriEdges(pF);
			}
		}
	}
}

// Deferred lists are brought in first, because they would otherwise look empty and their entries
// would be left out. The entries then follow in the sequence that Read requires.
void CTM_Cluster::Write(CDataFile* _pDFile)
{
	LoadAll();
	// A count past its field would wrap in the file or in the renderer's records.
	const CStr Fault = GetLimitFault();
	if (Fault.Len())
		ThrowError("Write", Fault.Str());
	// Positions are scaled to the mesh box, and Read decodes them in the box from the mesh's BOUND
	// entry. The two must match, so the box may not change between writing the clusters and
	// writing that entry.
	const CBox3Dfp32 MeshBox = m_pMesh ? m_pMesh->m_BoundBox : m_BoundBox;
	// Everything is checked before the first entry is begun.
	const int nV = m_lFrames.Len() ? m_lFrames.GetBasePtr()[0].m_lVertices.Len() : 0;
	for (int f = 0; f < m_lFrames.Len(); f++)
	{
		const CTM_VertexFrame& F = m_lFrames.GetBasePtr()[f];
		if (F.m_lNormals.Len() != F.m_lVertices.Len())
			ThrowError("Write", "Invalid normal-count.");
		if (F.m_lVertices.Len() != nV)
			ThrowError("Write", CStr("Frame %d has %d vertices, frame 0 has %d.", f, F.m_lVertices.Len(), nV).Str());
	}
	for (int i = 0; i < m_lBDInfluence.Len(); i++)
		if (m_lBDInfluence[i].m_iBone > 255)
			ThrowError("CTM_BDInfluence::Write",
				CStr("Bone number %d does not fit an influence record.", int(m_lBDInfluence[i].m_iBone)).Str());

	_pDFile->BeginEntry("MISCELLANEOUS");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->WriteLE(uint32(XMD_CLUSTER_VERSION));
		spFile->WriteLE(uint32((m_Flags & TM_CLUSTER_STOREDMASK) >> TM_CLUSTER_STOREDSHIFT));
		spFile->WriteLE(uint32(m_iSurface));
		spFile->WriteLE(m_BoundRadius);
		WriteBox(spFile, m_BoundBox);
		spFile->WriteLE(m_AnimTime);
	}
	// The revision goes into the user data, where Read looks before it decides which fields to
	// read.
	_pDFile->EndEntry(XMD_CLUSTER_REVISION, 0);

	_pDFile->BeginEntry("VERTEXFRAMES");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->WriteLE(uint32(m_lFrames.Len()));
		for (int f = 0; f < m_lFrames.Len(); f++)
			m_lFrames.GetBasePtr()[f].Write(spFile, MeshBox);
	}
	_pDFile->EndEntry(m_lFrames.Len(), 0);

	_pDFile->BeginEntry("TVERTEXFRAMES");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int f = 0; f < m_lTFrames.Len(); f++)
			m_lTFrames.GetBasePtr()[f].Write(spFile);
	}
	// Read takes the version from the second user value. A 0 there would make it read the
	// quantised words as floats.
	_pDFile->EndEntry(m_lTFrames.Len(), XMD_TFRAME_VERSION);

	if (m_lBDVertexInfo.Len())
	{
		_pDFile->BeginEntry("BONEDEFORM");
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->WriteLE(int32(m_lBDVertexInfo.Len()));
		for (int i = 0; i < m_lBDVertexInfo.Len(); i++)
		{
			const CTM_BDVertexInfo& VI = m_lBDVertexInfo[i];
			// Byte 0 is the spare, byte 1 the number of bones, and bytes 2 and 3 the start of the
			// run, low byte first: a start of 0x0102 is stored as 02 01. LoadBoneDeform takes the
			// record apart in the same way.
			uint8 lB[4] = {VI.m_Spare, VI.m_nBones};
			MRTC_StoreLE16(lB + 2, VI.m_iBoneInfluence);
			spFile->Write(lB, mint(4));
		}
		spFile->WriteLE(int32(m_lBDInfluence.Len()));
		for (int i = 0; i < m_lBDInfluence.Len(); i++)
			m_lBDInfluence[i].Write(spFile);
		spFile->WriteLE(int32(m_liBDMatrixMap.Len()));
		if (m_liBDMatrixMap.Len())
			spFile->Write(m_liBDMatrixMap.GetBasePtr(), mint(m_liBDMatrixMap.Len()));
		// Adds 12 bytes for the three counts, 4 per vertex, 2 per influence and 1 per map entry.
		// With 10 vertices, 20 influences and 3 map entries this is 12 + 40 + 40 + 3 = 95.
		const int32 Size = 12 + 4 * m_lBDVertexInfo.Len() + 2 * m_lBDInfluence.Len() + m_liBDMatrixMap.Len();
		_pDFile->EndEntry(Size, 0);
	}

	// Writes a count and then the words, the form that BlockPos and LoadWordList read. An empty
	// list gets no entry, except TRIANGLES, which Read insists on.
	auto WriteWords = [_pDFile](const char* _pName, const void* _pWords, int _n, int _nWords, bool _bAlways) {
		if (!_n && !_bAlways)
			return;
		_pDFile->BeginEntry(_pName);
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->WriteLE(int32(_n));
		if (_n)
			spFile->WriteLE((const uint16*)_pWords, _n * _nWords);
		_pDFile->EndEntry(_n, 0);
	};
	WriteWords("TRIANGLES", m_lTriangles.GetBasePtr(), m_lTriangles.Len(), 3, true);
	WriteWords("PRIMITIVES", m_liPrimitives.GetBasePtr(), m_liPrimitives.Len(), 1, false);
	WriteWords("EDGES", m_lEdges.GetBasePtr(), m_lEdges.Len(), 2, false);
	WriteWords("EDGETRIS", m_lEdgeTris.GetBasePtr(), m_lEdgeTris.Len(), 2, false);
	WriteWords("TRIEDGES", m_lTriEdges.GetBasePtr(), m_lTriEdges.Len(), 3, false);
}

// ---------------------------------------------------------------------------------
// Shadow data
// ---------------------------------------------------------------------------------
namespace
{
// Reads a count and that many records of _nWords values. _WordSize 2 reads 16-bit values and
// anything else 32-bit ones, so the layout of T has to agree with both arguments.
template <class T>
void ReadShadowArray(CCFile* _pFile, TThinArray<T>& _lDest, int _nWords, int _WordSize)
{
	int32 n = 0;
	_pFile->ReadLE(n);
	CheckFits(_pFile, n, _nWords * _WordSize, Left(_pFile), "CTM_ShadowData::Read");
	_lDest.SetLen(n);
	if (!n)
		return;
	if (_WordSize == 2)
		_pFile->ReadLE((uint16*)_lDest.GetBasePtr(), n * _nWords);
	else
		_pFile->ReadLE((int32*)_lDest.GetBasePtr(), n * _nWords);
}

// The file records neither _nWords nor _WordSize, so they must be the same as in the matching
// ReadShadowArray call.
template <class T>
void WriteShadowArray(CCFile* _pFile, const TThinArray<T>& _lSrc, int _nWords, int _WordSize)
{
	const int n = _lSrc.Len();
	_pFile->WriteLE(int32(n));
	if (!n)
		return;
	if (_WordSize == 2)
		_pFile->WriteLE((const uint16*)_lSrc.GetBasePtr(), n * _nWords);
	else
		_pFile->WriteLE((const int32*)_lSrc.GetBasePtr(), n * _nWords);
}
} // namespace

// The five arrays carry no names in the file, so their order and sizes must be the same here and
// in Write. The cluster's m_pMesh has to be set beforehand, as its Read takes the mesh box from
// it. Both entries may be missing.
void CTM_ShadowData::Read(CDataFile* _pDFile)
{
	_pDFile->PushPosition();
	if (_pDFile->GetNext("DATA"))
	{
		CCFile* pFile = _pDFile->GetFile();
		ReadShadowArray(pFile, m_lShadowWordPairs, 2, 2);
		ReadShadowArray(pFile, m_lShadowLongs1, 1, 4);
		ReadShadowArray(pFile, m_lShadowWordTriples, 3, 2);
		ReadShadowArray(pFile, m_lShadowLongs2, 1, 4);
		ReadShadowArray(pFile, m_lShadowWords, 1, 2);
	}
	_pDFile->PopPosition();
	_pDFile->PushPosition();
	if (_pDFile->GetNext("CLUSTER") && _pDFile->GetSubDir())
	{
		m_ShadowCluster.Read(_pDFile, false);
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();
}

void CTM_ShadowData::Write(CDataFile* _pDFile)
{
	_pDFile->BeginEntry("DATA");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		WriteShadowArray(spFile, m_lShadowWordPairs, 2, 2);
		WriteShadowArray(spFile, m_lShadowLongs1, 1, 4);
		WriteShadowArray(spFile, m_lShadowWordTriples, 3, 2);
		WriteShadowArray(spFile, m_lShadowLongs2, 1, 4);
		WriteShadowArray(spFile, m_lShadowWords, 1, 2);
	}
	_pDFile->EndEntry(0, 0);
	// The CLUSTER entry itself is empty. The directory begun after it holds the cluster, and Read
	// enters it with GetSubDir.
	_pDFile->BeginEntry("CLUSTER");
	_pDFile->EndEntry(0, 0);
	_pDFile->BeginSubDir();
	m_ShadowCluster.Write(_pDFile);
	_pDFile->EndSubDir();
}

// ---------------------------------------------------------------------------------
// CTriangleMeshCore::Read / Write
// ---------------------------------------------------------------------------------
void CTriangleMeshCore::ReadClusters(CDataFile* _pDFile, bool _bOldFrames)
{
	while (_pDFile->GetNext("CLUSTER"))
	{
		if (!_pDFile->HasSubDir())
			ThrowError_static("CTriangleMeshCore::Read", CStr("No CLUSTER sub-directory. (%s)", m_FileName.Str()).Str());
		TPtr<CTM_Cluster> spC = new CTM_Cluster;
		if (!spC)
			throw CCExceptionMemory(nullptr, "CTriangleMeshCore::Read", MRTC_LOCATION);
		// Set before Read, which takes the box for decoding positions from the mesh. The cluster
		// joins the list after Read, so one that raises is not added.
		spC->m_pMesh = this;
		_pDFile->GetSubDir();
		spC->Read(_pDFile, _bOldFrames);
		m_lspClusters.Add(spC);
		_pDFile->GetParent();
	}
}

void CTriangleMeshCore::DecompressAll(CDataFile* _pDFile)
{
	// The clusters are expanded into a temporary CDataFile that is closed at the end, so their
	// data cannot be fetched later. The user data gives the number of clusters, which is compared
	// with what was found.
	m_nClusters = _pDFile->GetUserData();
	TList_Vector<uint8> lPacked = _pDFile->ReadEntry();
	TPtr<CDataFile> spDF = CDiskUtil::DecompressDataFile(lPacked);
	m_lspClusters.Clear();
	while (spDF->GetNext("CLUSTER"))
	{
		if (!spDF->HasSubDir())
			ThrowError_static("CTriangleMeshCore::DecompressAll", CStr("No CLUSTER sub-directory. (%s)", m_FileName.Str()).Str());
		TPtr<CTM_Cluster> spC = new CTM_Cluster;
		if (!spC)
			throw CCExceptionMemory(nullptr, "CTriangleMeshCore::DecompressAll", MRTC_LOCATION);
		spC->m_pMesh = this;
		// Marks the cluster as one that must be read whole (see CTM_Cluster::Read).
		spC->m_Flags |= TM_CLUSTER_DEFERRED;
		spDF->GetSubDir();
		spC->Read(spDF, false);
		m_lspClusters.Add(spC);
		spDF->GetParent();
	}
	spDF->Close();
	if (m_lspClusters.Len() != m_nClusters)
		ThrowError_static("DecompressAll", "m_lspClusters.Len() != m_nClusters");
	m_lspClusters.OptimizeMemory();
}

// Entries are looked up between PushPosition and PopPosition, so their order in the file is free.
// The order of the lookups is not: BOUND comes before the clusters, which decode positions in the
// mesh box, the surfaces before the check of surface indices, and the clusters before the mesh
// flags derived from them.
void CTriangleMeshCore::Read(CDataFile* _pDFile)
{
	MRTC_ProfileScope Scope("CTriangleMeshCore::Read", "MODEL_TRIMESH");
	m_StreamFileName = _pDFile->GetFile()->GetFileName();
	m_FileName = m_StreamFileName;
	const char* pFunc = "CTriangleMeshCore::Read";
	auto Fail = [this, pFunc](const char* _pMsg) {
		ThrowError_static(pFunc, CStr("%s (%s)", _pMsg, m_FileName.Str()).Str());
	};

	// VERSION
	int Version = XMD_FILE_VERSION_OLD;
	_pDFile->PushPosition();
	if (_pDFile->GetNext("VERSION"))
	{
		// Without a VERSION entry the mesh counts as XMD_FILE_VERSION_OLD, and its frames then go
		// through ReadOld.
		Version = _pDFile->GetUserData();
		const int Size = _pDFile->GetEntrySize();
		if (Version > XMD_FILE_VERSION)
		{
			_pDFile->PopPosition();
			ThrowError_static(pFunc, CStr("Unsupported file version %.4x (Can read up to %.4x)", Version,
				int(XMD_FILE_VERSION)).Str());
		}
		if (Size == 8 || (Size == 4 && Version == XMD_FILE_VERSION))
			_pDFile->GetFile()->ReadLE(m_RenderFlags);
	}
	_pDFile->PopPosition();

	// IMAGELIST
	_pDFile->PushPosition();
	if (_pDFile->GetNext("IMAGELIST"))
	{
		if (!_pDFile->GetSubDir())
		{
			// The position is restored before raising, so a caller that catches the error finds
			// the directory where it was.
			_pDFile->PopPosition();
			Fail("No IMAGELIST sub-directory.");
		}
		TPtr<CTextureContainer_Plain> spTC = new CTextureContainer_Plain;
		if (!spTC)
			throw CCExceptionMemory(nullptr, pFunc, MRTC_LOCATION);
		spTC->AddFromImageList(_pDFile);
		m_spTextures = spTC;
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();

	// SURFACES
	_pDFile->PushPosition();
	if (_pDFile->GetNext("SURFACES"))
		CXW_Surface::Read(_pDFile->GetFile(), m_lspSurfaces, _pDFile->GetUserData());
	_pDFile->PopPosition();

	// BOUND
	_pDFile->PushPosition();
	if (_pDFile->GetNext("BOUND"))
	{
		// Six floats for the box and one for the radius make 28 bytes.
		CheckEntry(_pDFile, 0, 0, 28, "BOUND");
		ReadBox(_pDFile->GetFile(), m_BoundBox);
		_pDFile->GetFile()->ReadLE(m_BoundRadius);
	}
	_pDFile->PopPosition();

	// Clusters
	_pDFile->PushPosition();
	if (_pDFile->GetNext("COMPRESSEDCLUSTERS"))
	{
		// The compressed form wins when a file has both. DecompressAll empties the cluster list
		// first, while ReadClusters adds to what is there.
		DecompressAll(_pDFile);
		_pDFile->PopPosition();
	}
	else
	{
		_pDFile->PopPosition();
		_pDFile->PushPosition();
		if (!_pDFile->GetNext("CLUSTERS"))
		{
			_pDFile->PopPosition();
			Fail("No CLUSTERS or COMPRESSEDCLUSTERS entry.");
		}
		if (!_pDFile->GetSubDir())
		{
			_pDFile->PopPosition();
			Fail("No CLUSTERS sub-directory.");
		}
		try
		{
			ReadClusters(_pDFile, Version == XMD_FILE_VERSION_OLD);
		}
		catch (...)
		{
			_pDFile->PopPosition();
			throw;
		}
		_pDFile->GetParent();
		_pDFile->PopPosition();
	}
	// Surface indices address the surface list when the mesh holds one (the levels of
	// detail of a model file use the base model's list).
	if (m_lspSurfaces.Len())
		for (int c = 0; c < m_lspClusters.Len(); c++)
		{
			const int iSurf = m_lspClusters[c]->m_iSurface;
			if (iSurf < 0 || iSurf >= m_lspSurfaces.Len())
				Fail(CStr("Corrupt model. (cluster %d uses surface %d of %d)", c, iSurf, m_lspSurfaces.Len()).Str());
		}

	// SOLIDS
	_pDFile->PushPosition();
	if (_pDFile->GetNext("SOLIDS"))
	{
		const int n = _pDFile->GetUserData();
		CheckEntry(_pDFile, n, XR_THINSOLID_RECORDHEAD, 0, "SOLIDS");
		m_lSolids.SetLen(n);
		CCFile* pFile = _pDFile->GetFile();
		for (int i = 0; i < n; i++)
			m_lSolids[i].ReadGeometry(pFile);
	}
	_pDFile->PopPosition();

	// SKELETON
	_pDFile->PushPosition();
	if (_pDFile->GetNext("SKELETON") && _pDFile->GetSubDir())
	{
		TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
		if (!spSkel)
			throw CCExceptionMemory(nullptr, pFunc, MRTC_LOCATION);
		m_spSkeleton = spSkel;
		spSkel->Read(_pDFile);
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();

	// KEYS
	_pDFile->PushPosition();
	if (_pDFile->GetNext("KEYS"))
		m_Keys.Read(_pDFile->GetFile());
	_pDFile->PopPosition();

	// LODBIAS
	_pDFile->PushPosition();
	if (_pDFile->GetNext("LODBIAS"))
	{
		const int n = _pDFile->GetUserData();
		CheckEntry(_pDFile, n, 4, 0, "LODBIAS");
		m_lLODBias.SetLen(n);
		if (n)
			_pDFile->GetFile()->ReadLE(m_lLODBias.GetBasePtr(), n);
	}
	_pDFile->PopPosition();

	// SHADOWDATA
	_pDFile->PushPosition();
	if (_pDFile->GetNext("SHADOWDATA") && _pDFile->GetSubDir())
	{
		TPtr<CTM_ShadowData> spShadow = new CTM_ShadowData;
		if (!spShadow)
			throw CCExceptionMemory(nullptr, pFunc, MRTC_LOCATION);
		m_spShadowData = spShadow;
		spShadow->m_ShadowCluster.m_pMesh = this;
		spShadow->Read(_pDFile);
		// Without an EDGES block this position is still 0, and the shadow data is dropped as a
		// whole. The position is tested rather than the edge list, which is also empty for a
		// deferred cluster.
		if (!spShadow->m_ShadowCluster.m_FilePos_Edges)
			m_spShadowData = nullptr;
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();

	// The three bits are derived from the clusters, so old values are removed first. One cluster
	// with a second frame is enough to mark the whole mesh as animated.
	m_MeshFlags &= ~uint32(TM_MESH_VERTEXANIM | TM_MESH_TVERTEXANIM | TM_MESH_BONEDEFORM);
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		const CTM_Cluster* pC = m_lspClusters[c];
		if (pC->m_lFrames.Len() > 1)
			m_MeshFlags |= TM_MESH_VERTEXANIM;
		if (pC->m_lTFrames.Len() > 1)
			m_MeshFlags |= TM_MESH_TVERTEXANIM;
		if (pC->m_Flags & TM_CLUSTER_BONEDEFORM)
			m_MeshFlags |= TM_MESH_BONEDEFORM;
	}
}

// Writes the entries that Read looks for, with the clusters uncompressed. Surfaces, solids,
// skeleton, level bias and shadow data get an entry just when there is something to store. Texture
// images are not written, and the log says so.
void CTriangleMeshCore::Write(CDataFile* _pDFile)
{
	// Deferred blocks are read before anything is written: the file they live in may be
	// the one being replaced.
	LoadAll();

	_pDFile->BeginEntry("VERSION");
	_pDFile->GetFile()->WriteLE(m_RenderFlags);
	_pDFile->EndEntry(XMD_FILE_VERSION, 0);

	if (m_spTextures)
	{
		const char* pDashes = "-------------------------------------------------------------------";
		LogToSystemLog(pDashes);
		LogToSystemLog("WARNING: Ignoring texture images in model!");
		LogToSystemLog(pDashes);
	}

	if (m_lspSurfaces.Len())
	{
		_pDFile->BeginEntry("SURFACES");
		CXW_Surface::Write(_pDFile->GetFile(), m_lspSurfaces);
		_pDFile->EndEntry(m_lspSurfaces.Len(), 0);
	}

	_pDFile->BeginEntry("BOUND");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		WriteBox(spFile, m_BoundBox);
		spFile->WriteLE(m_BoundRadius);
	}
	_pDFile->EndEntry(0, 0);

	// The entry has no bytes of its own; its user data is the number of clusters. They follow in a
	// sub-directory, where each is again an empty entry with a directory behind it.
	_pDFile->BeginEntry("CLUSTERS");
	_pDFile->EndEntry(m_lspClusters.Len(), 0);
	_pDFile->BeginSubDir();
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		_pDFile->BeginEntry("CLUSTER");
		_pDFile->EndEntry(0, 0);
		_pDFile->BeginSubDir();
		m_lspClusters[c]->Write(_pDFile);
		_pDFile->EndSubDir();
	}
	_pDFile->EndSubDir();

	if (m_lSolids.Len())
	{
		_pDFile->BeginEntry("SOLIDS");
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lSolids.Len(); i++)
			m_lSolids[i].WriteGeometry(spFile);
		_pDFile->EndEntry(m_lSolids.Len(), 0);
	}

	// A skeleton with neither nodes nor attach points is left out, so the mesh has none when it is
	// read back.
	if (m_spSkeleton && (m_spSkeleton->m_lNodes.Len() || m_spSkeleton->m_lAttachPoints.Len()))
	{
		_pDFile->BeginEntry("SKELETON");
		_pDFile->EndEntry(0, 0);
		_pDFile->BeginSubDir();
		m_spSkeleton->Write(_pDFile);
		_pDFile->EndSubDir();
	}

	_pDFile->BeginEntry("KEYS");
	m_Keys.Write(_pDFile->GetFile());
	_pDFile->EndEntry(0, 0);

	if (m_lLODBias.Len())
	{
		_pDFile->BeginEntry("LODBIAS");
		_pDFile->GetFile()->WriteLE(m_lLODBias.GetBasePtr(), m_lLODBias.Len());
		_pDFile->EndEntry(m_lLODBias.Len(), 0);
	}

	if (m_spShadowData)
	{
		_pDFile->BeginEntry("SHADOWDATA");
		_pDFile->EndEntry(0, 0);
		_pDFile->BeginSubDir();
		m_spShadowData->Write(_pDFile);
		_pDFile->EndSubDir();
	}
}

// Builds one surface list for the base and its levels, matched by name. The base surfaces come
// first, so their indices do not change. With base {A, B} and a level whose clusters use C and B,
// C is appended as 2 and the level's list is {2, 1}. The merged list holds duplicates, so the
// models keep their own surfaces. Both outputs are appended to and should be empty on entry.
void TM_MergeLODSurfaces(const TList_Vector<spCXW_Surface>& _lspBase, CTriangleMeshCore* const* _ppLOD, int _nLOD,
	TList_Vector<spCXW_Surface>& _lspMerged, TList_Vector<TList_Vector<int32>>& _lliSurface, const char* _pFunction)
{
	for (int s = 0; s < _lspBase.Len(); s++)
		_lspMerged.Add(_lspBase[s]->Duplicate());
	for (int l = 0; l < _nLOD; l++)
	{
		CTriangleMeshCore* pLOD = _ppLOD[l];
		TList_Vector<int32> liSurface;
		for (int c = 0; c < pLOD->m_lspClusters.Len(); c++)
		{
			const int iOld = pLOD->m_lspClusters[c]->m_iSurface;
			if (iOld < 0 || iOld >= pLOD->m_lspSurfaces.Len())
				ThrowError_static(_pFunction, CStr("Cluster %d of level %d uses surface %d of %d.", c, l + 1, iOld,
					pLOD->m_lspSurfaces.Len()).Str());
			CXW_Surface* pSurf = pLOD->m_lspSurfaces[iOld];
			// A name already in the list stands for the level's surface as well, and the
			// properties of the earlier one are kept.
			int iNew = CXW_Surface::GetSurfaceIndex(_lspMerged, pSurf->m_Name);
			if (iNew < 0)
				iNew = _lspMerged.Add(pSurf->Duplicate());
			liSurface.Add(iNew);
		}
		_lliSurface.Add(liSurface);
	}
}

void TM_WriteLODFile(CTriangleMeshCore* _pBase, CTriangleMeshCore* const* _ppLOD, int _nLOD, const CStr& _Path,
	const std::function<void(CDataFile*)>& _Write, const char* _pFunction)
{
	// Deferred data may lie in the very file that is about to be replaced, so the base and its
	// levels are loaded completely first. An error in loading also comes before the models are
	// changed.
	_pBase->LoadAll();
	for (int l = 0; l < _nLOD; l++)
		_ppLOD[l]->LoadAll();

	// The surface lists are merged into copies; the model is changed only for the
	// write and stays so only once the file is complete.
	TList_Vector<spCXW_Surface> lspMerged;
	TList_Vector<TList_Vector<int32>> lliLODSurface;
	if (_nLOD)
		TM_MergeLODSurfaces(_pBase->m_lspSurfaces, _ppLOD, _nLOD, lspMerged, lliLODSurface, _pFunction);

	// Holds what a level needs to be put back if the write fails: its surfaces, its solids and the
	// surface index of each cluster, in cluster order.
	struct CSavedLevel
	{
		TList_Vector<spCXW_Surface> m_lspSurfaces;
		TThinArray<CXR_ThinSolid> m_lSolids;
		TList_Vector<int32> m_liSurface;
	};
	TList_Vector<spCXW_Surface> lspSavedBase;
	lspSavedBase.Add(_pBase->m_lspSurfaces);
	std::vector<CSavedLevel> lSaved(static_cast<size_t>(_nLOD));
	for (int l = 0; l < _nLOD; l++)
	{
		CTriangleMeshCore* pLOD = _ppLOD[l];
		lSaved[size_t(l)].m_lspSurfaces.Add(pLOD->m_lspSurfaces);
		lSaved[size_t(l)].m_lSolids = pLOD->m_lSolids;
		for (int c = 0; c < pLOD->m_lspClusters.Len(); c++)
			lSaved[size_t(l)].m_liSurface.Add(pLOD->m_lspClusters[c]->m_iSurface);
	}

	// Writing goes to a file beside the target, so an error on the way leaves an existing file at
	// _Path as it was.
	const CStr TempPath = _Path + ".tmp";
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		throw CCExceptionMemory(nullptr, _pFunction, MRTC_LOCATION);
	try
	{
		if (_nLOD)
		{
			_pBase->m_lspSurfaces = lspMerged;
			for (int l = 0; l < _nLOD; l++)
			{
				CTriangleMeshCore* pLOD = _ppLOD[l];
				pLOD->m_lSolids.SetLen(0);
				// The level is written without surfaces, and its clusters point into the merged
				// list of the base. With an empty list, CTriangleMeshCore::Read skips its range
				// check of the surface indices.
				pLOD->m_lspSurfaces = TList_Vector<spCXW_Surface>();
				for (int c = 0; c < pLOD->m_lspClusters.Len(); c++)
					pLOD->m_lspClusters[c]->m_iSurface = lliLODSurface[l][c];
			}
		}
		spDFile->Create(TempPath, 3, COMPRESSTYPE_NONE, ESettings(1));
		_Write(spDFile.Get());
		spDFile->Close();
		// The file object is released before the rename, so it no longer holds the temporary file.
		spDFile = nullptr;
		if (!CDiskUtil::RenameFile(TempPath, _Path))
			ThrowError_static(_pFunction, CStr("Unable to replace %s", _Path.Str()).Str());
	}
	catch (...)
	{
		// The file object goes first so that the temporary file can be deleted. Then surfaces,
		// solids and cluster indices are put back before the error reaches the caller. A failed
		// rename takes this path too.
		spDFile = nullptr;
		CDiskUtil::DelFile(TempPath);
		_pBase->m_lspSurfaces = TList_Vector<spCXW_Surface>();
		_pBase->m_lspSurfaces.Add(lspSavedBase);
		for (int l = 0; l < _nLOD; l++)
		{
			CTriangleMeshCore* pLOD = _ppLOD[l];
			pLOD->m_lspSurfaces = TList_Vector<spCXW_Surface>();
			pLOD->m_lspSurfaces.Add(lSaved[size_t(l)].m_lspSurfaces);
			pLOD->m_lSolids = lSaved[size_t(l)].m_lSolids;
			for (int c = 0; c < pLOD->m_lspClusters.Len(); c++)
				pLOD->m_lspClusters[c]->m_iSurface = lSaved[size_t(l)].m_liSurface[c];
		}
		throw;
	}
	// After success the clusters keep their indices into the merged list, so the levels get that
	// list as well. Their solids stay removed.
	for (int l = 0; l < _nLOD; l++)
		_ppLOD[l]->m_lspSurfaces = _pBase->m_lspSurfaces;
}

// Puts the mesh into a directory of its own and the animation behind it at the same level, not
// inside it. A null _pAnim gives a model without animation.
void TM_WriteExtendedModel(CTriangleMeshCore* _pMesh, CXR_Anim_Base* _pAnim, CDataFile* _pDFile)
{
	_pDFile->BeginEntry("EXTENDEDMODEL");
	_pDFile->EndEntry(0, 0);
	_pDFile->BeginSubDir();
	_pMesh->Write(_pDFile);
	_pDFile->EndSubDir();
	if (_pAnim)
		_pAnim->Write(_pDFile, 3);
}
