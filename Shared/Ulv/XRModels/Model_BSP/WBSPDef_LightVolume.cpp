// Light volumes and the light octree: the stored forms and the integer trilinear
// lookup that lights moving objects.
#include "WBSPDef.h"
#include "WBSPDef_Bytes.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#ifdef __SSE__
#include <xmmintrin.h>
#endif
#include <utility>
#include <vector>

using namespace NBSPBytes;

namespace
{
// The weight is in 256ths and runs from 0 to 255, so _b itself is approached but not reached: 0 to
// 255 at weight 255 gives 65025 >> 8 = 254. The shift rounds down, also for falling values: 1 to 0
// at weight 1 gives 0. Results stay between _a and _b.
inline int Lerp(int _a, int _b, int _w)
{
	return _a + (((_b - _a) * _w) >> 8);
}

// One channel of eight corners: x pairs, then y, then z.
inline int Lerp8(const int* _v, int _wx, int _wy, int _wz)
{
	// The corner index is a bit pattern: bit 0 is the upper x, bit 1 the upper y, bit 2 the upper
	// z. Pairs 0-1, 2-3, 4-5 and 6-7 therefore differ in x alone.
	const int x0 = Lerp(_v[0], _v[1], _wx), x1 = Lerp(_v[2], _v[3], _wx);
	const int x2 = Lerp(_v[4], _v[5], _wx), x3 = Lerp(_v[6], _v[7], _wx);
	return Lerp(Lerp(x0, x1, _wy), Lerp(x2, x3, _wy), _wz);
}

// Positions far outside any world are pulled in before they are rounded, so the
// integer steps that follow cannot overflow (NaN goes to the low end); then the
// nearest integer, ties to even, as M_RoundToInt gives it.
inline int RoundClamped(fp32 _x)
{
	const fp32 x = std::fmin(std::fmax(_x, -1.0e9f), 1.0e9f);
#ifdef __SSE__
	// This instruction rounds by the current MXCSR mode, which is nearest-even unless the program
	// has changed it.
	return _mm_cvtss_si32(_mm_set_ss(x));
#else
	return M_RoundToInt(x);
#endif
}

// The two callers pass different colour scales: with 1/128 a channel of 128 becomes 1.0 and 255
// nearly 2.0, while with 1/256 the result stays below 1.0. Direction components are signed bytes,
// so 127 maps to 1.0. The direction is not normalised after blending.
void Output(const CXR_LightGridPoint& _P, fp32 _ColorScale, CVec3Dfp32& _Dir, CVec3Dfp32& _Color)
{
	_Color = CVec3Dfp32(fp32(_P.m_Color.GetR()) * _ColorScale, fp32(_P.m_Color.GetG()) * _ColorScale,
		fp32(_P.m_Color.GetB()) * _ColorScale);
	const fp32 DirScale = 1.0f / 127.0f;
	_Dir = CVec3Dfp32(fp32(_P.m_Dir[0]) * DirScale, fp32(_P.m_Dir[1]) * DirScale, fp32(_P.m_Dir[2]) * DirScale);
}
} // namespace

// Blends eight grid points channel by channel in integers. Callers must pass the corners in the
// order Lerp8 expects (x in bit 0, y in bit 1, z in bit 2) and weights from 0 to 255. Both
// lookups, volume and octree, end here.
CXR_LightGridPoint XW_LightLerp8(const CXR_LightGridPoint* const* _ppCorners, int _wx, int _wy, int _wz)
{
	int lChannels[7][8];
	for (int k = 0; k < 8; k++)
	{
		const CXR_LightGridPoint& P = *_ppCorners[k];
		// The three low bytes of the pixel are blended as they lie, without regard to which colour
		// each holds. The top byte is ignored and comes out as 0.
		const uint32 Color = P.m_Color.m_Pixel;
		lChannels[0][k] = int(Color & 255);
		lChannels[1][k] = int((Color >> 8) & 255);
		lChannels[2][k] = int((Color >> 16) & 255);
		lChannels[3][k] = P.m_Dir[0];
		lChannels[4][k] = P.m_Dir[1];
		lChannels[5][k] = P.m_Dir[2];
		lChannels[6][k] = P.m_Extra;
	}
	int lOut[7];
	for (int c = 0; c < 7; c++)
		lOut[c] = Lerp8(lChannels[c], _wx, _wy, _wz);
	CXR_LightGridPoint Result;
	// No masking is needed when the bytes are put together again: a blend never leaves the range
	// of its corners, so each value still fits 8 bits and cannot spill into its neighbour. The
	// same holds for the signed direction bytes.
	Result.m_Color = CPixel32(uint32(lOut[0]) | (uint32(lOut[1]) << 8) | (uint32(lOut[2]) << 16));
	Result.m_Dir[0] = int8(lOut[3]);
	Result.m_Dir[1] = int8(lOut[4]);
	Result.m_Dir[2] = int8(lOut[5]);
	Result.m_Extra = uint8(lOut[6]);
	return Result;
}

// ---------------------------------------------------------------------------------
// CBSP_LightVolumeInfo
// ---------------------------------------------------------------------------------
CBSP_LightVolumeInfo::CBSP_LightVolumeInfo()
	: m_VolumeWord(0), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_lCarried{0, 0, 0},
	  m_InvCellSize(0, 0, 0), m_nCellsX(0), m_nCellsY(0), m_nCellsZ(0), m_nGroupVolumes(0), m_VolumeWord2(0),
	  m_iFirstPoint(0), m_pPoints(nullptr), m_VolumeHalf(0), m_pNext(nullptr)
{
}

void CBSP_LightVolumeInfo::Read(CCFile* _pFile)
{
	uint8 Record[XW_LIGHTVOLUMEINFO_SIZE];
	// The version is read alone first, so a record of another version is refused before the rest
	// of this layout's bytes are taken from the file.
	_pFile->Read(Record, 2);
	const int Version = int16(MRTC_LoadLE16(Record));
	if (Version != XW_LIGHTVOLUMEINFO_VERSION)
		ThrowError_static("CBSP_LightVolumeInfo::Read", CStr("Invalid light-volume version. %.4x", Version).Str());
	_pFile->Read(Record + 2, mint(XW_LIGHTVOLUMEINFO_SIZE - 2));

	// The lookup steps between neighbouring points: a grid needs two on every axis.
	const int nX = int16(MRTC_LoadLE16(Record + 54)), nY = int16(MRTC_LoadLE16(Record + 56));
	const int nZ = int16(MRTC_LoadLE16(Record + 58));
	// The counts are signed 16-bit, so a stored value of 0x8000 or more turns negative and is
	// refused here as well. No member has been changed yet, so a refused record leaves the volume
	// as it was.
	if (nX < 2 || nY < 2 || nZ < 2)
		ThrowError_static("CBSP_LightVolumeInfo::Read", CStr("Invalid light-volume grid %d x %d x %d.", nX, nY, nZ).Str());

	m_VolumeWord = int32(MRTC_LoadLE32(Record + 2));
	LoadBox(Record + 6, m_BoundBox);
	for (int i = 0; i < 3; i++)
		m_lCarried[i] = LoadFloat(Record + 30 + 4 * i);
	LoadVec(Record + 42, m_InvCellSize);
	m_nCellsX = int16(nX);
	m_nCellsY = int16(nY);
	m_nCellsZ = int16(nZ);
	m_nGroupVolumes = Record[60];
	m_VolumeWord2 = MRTC_LoadLE32(Record + 61);
	// This is only an index into a point array held elsewhere. SetPoints must be called after Read
	// to turn it into a pointer.
	m_iFirstPoint = MRTC_LoadLE32(Record + 65);
	m_VolumeHalf = int16(MRTC_LoadLE16(Record + 69));
}

void CBSP_LightVolumeInfo::Write(CCFile* _pFile) const
{
	// Same offsets as in Read. The point pointer and the m_pNext link are not stored, as they mean
	// nothing outside the running program.
	uint8 Record[XW_LIGHTVOLUMEINFO_SIZE];
	MRTC_StoreLE16(Record + 0, XW_LIGHTVOLUMEINFO_VERSION);
	MRTC_StoreLE32(Record + 2, uint32(m_VolumeWord));
	StoreBox(Record + 6, m_BoundBox);
	for (int i = 0; i < 3; i++)
		StoreFloat(Record + 30 + 4 * i, m_lCarried[i]);
	StoreVec(Record + 42, m_InvCellSize);
	MRTC_StoreLE16(Record + 54, uint16(m_nCellsX));
	MRTC_StoreLE16(Record + 56, uint16(m_nCellsY));
	MRTC_StoreLE16(Record + 58, uint16(m_nCellsZ));
	Record[60] = m_nGroupVolumes;
	MRTC_StoreLE32(Record + 61, m_VolumeWord2);
	MRTC_StoreLE32(Record + 65, m_iFirstPoint);
	MRTC_StoreLE16(Record + 69, uint16(m_VolumeHalf));
	_pFile->Write(Record, mint(sizeof(Record)));
}

void CBSP_LightVolumeInfo::SetPoints(const CXR_LightGridPoint* _pPoints, int _nPoints)
{
	// Computed in 64 bits so that neither the product of the counts nor the sum with the 32-bit
	// first index can wrap. A 2 x 2 x 2 grid with first point 10 needs an array of at least 18
	// points.
	const int64 nGrid = int64(m_nCellsX) * m_nCellsY * m_nCellsZ;
	if (m_nCellsX < 2 || m_nCellsY < 2 || m_nCellsZ < 2 || !_pPoints || int64(m_iFirstPoint) + nGrid > _nPoints)
		ThrowError_static("CBSP_LightVolumeInfo::SetPoints",
			CStr("Light volume grid points %u + %d past the %d points.", m_iFirstPoint, int(nGrid), _nPoints).Str());
	// The points are not copied: the caller's array has to stay in place for as long as this
	// volume is evaluated.
	m_pPoints = _pPoints + m_iFirstPoint;
}

fp32 CBSP_LightVolumeInfo::Light_EvalVertex(const CXR_LightID*, const CVec3Dfp32& _Pos, CVec3Dfp32& _Dir,
	CVec3Dfp32& _Color)
{
	// A volume whose points were never set gives no light instead of failing.
	if (!m_pPoints)
	{
		_Dir = CVec3Dfp32(0, 0, 0);
		_Color = CVec3Dfp32(0, 0, 0);
		return 0.0f;
	}
	const int lCells[3] = {m_nCellsX, m_nCellsY, m_nCellsZ};
	int lCell[3], lWeight[3];
	for (int a = 0; a < 3; a++)
	{
		// The position becomes a cell coordinate with 8 fraction bits. With an inverse cell size
		// of 0.1, a point 25 units from the minimum gives 2.5 * 256 = 640, which splits into cell
		// 2 and weight 128.
		const int F = RoundClamped((_Pos.k[a] - m_BoundBox.m_Min.k[a]) * m_InvCellSize.k[a] * 256.0f);
		int i = F >> 8;
		int w = F & 255;
		if (i < 0)
		{
			// Below the box the weight must be cleared too: F = -26 would otherwise leave 230, a
			// blend well away from the edge point.
			i = 0;
			w = 0;
		}
		else if (i >= lCells[a] - 1)
		{
			// The last valid cell is two less than the point count, because the lookup also reads
			// the point after it. With 4 points, anything from coordinate 3 upward uses cell 2
			// with weight 255, the closest an 8-bit weight comes to the last point.
			i = lCells[a] - 2;
			w = 255;
		}
		lCell[a] = i;
		lWeight[a] = w;
	}
	// Points are stored with x running fastest, then y, then z. The clamping above keeps all eight
	// corners inside the grid that SetPoints checked.
	const int StepY = lCells[0], StepZ = lCells[0] * lCells[1];
	const CXR_LightGridPoint* p = m_pPoints + lCell[0] + lCell[1] * StepY + lCell[2] * StepZ;
	const CXR_LightGridPoint* lpCorners[8] = {p, p + 1, p + StepY, p + StepY + 1, p + StepZ, p + StepZ + 1,
		p + StepZ + StepY, p + StepZ + StepY + 1};
	const CXR_LightGridPoint Result = XW_LightLerp8(lpCorners, lWeight[0], lWeight[1], lWeight[2]);
	Output(Result, 1.0f / 128.0f, _Dir, _Color);
	return fp32(Result.m_Extra) * (1.0f / 256.0f);
}

void CBSP_LightVolumeInfo::Light_Vertex(CPixel32& /*_Color*/, const CVec3Dfp32& /*_Pos*/)
{
	// Only Light_EvalVertex evaluates a volume; this call and Light_Array end in an error.
	ThrowError_static("CBSP_LightVolumeInfo::Light_Vertex", "Not implemented.");
}

void CBSP_LightVolumeInfo::Light_Array(CPixel32* /*_pColors*/, const CVec3Dfp32* /*_pPos*/, int /*_nV*/)
{
	ThrowError_static("CBSP_LightVolumeInfo::Light_Array", "Not implemented.");
}

// ---------------------------------------------------------------------------------
// CBSP_LightOcttreeNode
// ---------------------------------------------------------------------------------
void CBSP_LightOcttreeNode::Read(CCFile* _pFile, int _Version)
{
	if (_Version != XW_LIGHTOCTTREENODE_VERSION)
		ThrowError_static("CBSP_LightOcttreeNode::Read", CStr("Unsupported version %.4x", _Version).Str());
	uint8 Record[XW_LIGHTOCTTREENODE_SIZE];
	_pFile->Read(Record, mint(sizeof(Record)));
	// The mask has one bit for each of the eight children, set where that child is divided
	// further. What m_Index means depends on the parent's bit: a divided slot names the first of
	// its eight consecutive children, an undivided one names a light point. The root is taken as
	// divided.
	m_ChildMask = Record[0];
	m_Index = MRTC_LoadLE16(Record + 1);
}

void CBSP_LightOcttreeNode::Write(CCFile* _pFile) const
{
	uint8 Record[XW_LIGHTOCTTREENODE_SIZE];
	Record[0] = m_ChildMask;
	MRTC_StoreLE16(Record + 1, m_Index);
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_LightOcttree
// ---------------------------------------------------------------------------------
CBSP_LightOcttree::CBSP_LightOcttree() : m_RootSize(0), m_CellSize(XW_LIGHTOCTTREE_CELLSIZE), m_Origin(0, 0, 0)
{
}

TPtr<CBSP_LightOcttree> CBSP_LightOcttree::FindAndRead(CDataFile* _pDFile)
{
	// A mere probe: the position is restored because Read searches for the same entry again. A
	// file without an octree gives a null pointer, not an error.
	_pDFile->PushPosition();
	const bool bFound = _pDFile->GetNext("LIGHTOCTTREE");
	_pDFile->PopPosition();
	if (!bFound)
		return nullptr;
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	if (!spTree)
		ThrowMemError_static("CBSP_LightOcttree::FindAndRead");
	spTree->Read(_pDFile);
	return spTree;
}

void CBSP_LightOcttree::CheckTree()
{
	const int nNodes = m_lNodes.Len(), nPoints = m_lPoints.Len();
	if (nNodes < 1)
		ThrowError("Read", "Invalid light octree: no root node.");

	// Depth-first over the divided slots from the root. Every divided slot is met once
	// (a slot reached twice would share or loop the tree), its eight children lie in
	// the node list, undivided children name a point, and no slot divides a cell of
	// size 1.
	std::vector<uint8> lVisited(size_t(nNodes), 0);
	// An explicit stack keeps a deep tree from using up call depth, and marking slots before they
	// are pushed keeps each from being queued twice.
	std::vector<std::pair<int, int>> lStack; // slot, depth (the root is depth 0)
	lStack.push_back({0, 0});
	lVisited[0] = 1;
	while (!lStack.empty())
	{
		const auto [iSlot, Depth] = lStack.back();
		lStack.pop_back();
		// A slot at depth d covers RootSize >> d, and its children half of that. With a root of
		// 64, depth 5 may still divide a cell of size 2, while depth 6 has size 1 and may not.
		if ((m_RootSize >> (Depth + 1)) < 1)
			ThrowError("Read", CStr("Invalid light octree: node %d divides below the root size %d.", iSlot, m_RootSize).Str());
		const CBSP_LightOcttreeNode& Node = m_lNodes[iSlot];
		if (int(Node.m_Index) + 8 > nNodes)
			ThrowError("Read", CStr("Invalid light octree: node %d has children %d to %d of %d slots.", iSlot,
				int(Node.m_Index), int(Node.m_Index) + 7, nNodes).Str());
		for (int c = 0; c < 8; c++)
		{
			// The children's bounds were checked just above, so both the visited list and the node
			// list can be indexed here.
			const int iChild = Node.m_Index + c;
			if (Node.m_ChildMask & (1 << c))
			{
				if (lVisited[size_t(iChild)])
					ThrowError("Read", CStr("Invalid light octree: slot %d is reached twice.", iChild).Str());
				lVisited[size_t(iChild)] = 1;
				lStack.push_back({iChild, Depth + 1});
			}
			else if (m_lNodes[iChild].m_Index >= nPoints)
				ThrowError("Read", CStr("Invalid light octree: slot %d names point %d of %d.", iChild,
					int(m_lNodes[iChild].m_Index), nPoints).Str());
		}
	}
}

void CBSP_LightOcttree::Read(CDataFile* _pDFile)
{
	// The old tree is dropped first, so a failed read leaves an empty node list, not a stale tree.
	m_lNodes.Destroy();
	m_lPoints.Destroy();
	if (!_pDFile->GetNext("LIGHTOCTTREE"))
		ThrowError("Read", "LIGHTOCTTREE entry not found.");
	if (!_pDFile->GetSubDir())
		ThrowError("Read", "Invalid LIGHTOCTTREE entry.");
	TPtr<CCFile> spFile = _pDFile->GetFile();

	// The position is saved and restored around each of the three entries, so each search begins
	// at the same place and their order in the subdirectory does not matter.
	_pDFile->PushPosition();
	if (!_pDFile->GetNext("TREEINFO"))
		ThrowError("Read", "TREEINFO entry not found.");
	const int InfoVersion = _pDFile->GetUserData();
	if (InfoVersion != XW_LIGHTOCTTREE_VERSION && InfoVersion != XW_LIGHTOCTTREE_TREEINFO_LEGACY)
		ThrowError("Read", CStr("Unsupported TREEINFO version %.4x", InfoVersion).Str());
	// The current form holds root size, cell size and origin in 20 bytes. The legacy form lacks
	// the cell size, so its origin starts at byte 4 and the default cell size is used.
	const int InfoSize = (InfoVersion == XW_LIGHTOCTTREE_VERSION) ? 20 : 16;
	if (_pDFile->GetEntrySize() < InfoSize)
		ThrowError("Read", CStr("Invalid light octree: TREEINFO of %d bytes, %d expected.", int(_pDFile->GetEntrySize()),
			InfoSize).Str());
	uint8 Info[20];
	spFile->Read(Info, mint(InfoSize));
	const int32 RootSize = int32(MRTC_LoadLE32(Info));
	int32 CellSize = XW_LIGHTOCTTREE_CELLSIZE;
	CVec3Dfp32 Origin;
	if (InfoVersion == XW_LIGHTOCTTREE_VERSION)
	{
		CellSize = int32(MRTC_LoadLE32(Info + 4));
		LoadVec(Info + 8, Origin);
	}
	else
		LoadVec(Info + 4, Origin);
	if (RootSize <= 0 || RootSize % XW_LIGHTOCTTREE_CELLSIZE != 0)
		ThrowError("Read", CStr("Invalid light octree: root size %d is not a positive multiple of 64.", RootSize).Str());
	_pDFile->PopPosition();

	_pDFile->PushPosition();
	if (!_pDFile->GetNext("NODES"))
		ThrowError("Read", "NODES entry not found.");
	const int nNodes = _pDFile->GetUserData(), NodeVersion = _pDFile->GetUserData2();
	// The count must match the entry size exactly. A count of 0 passes here but is refused by
	// CheckTree, which needs a root.
	if (nNodes < 0 || int64(nNodes) * XW_LIGHTOCTTREENODE_SIZE != _pDFile->GetEntrySize())
		ThrowError("Read", CStr("Invalid light octree: %d nodes in %d bytes.", nNodes, int(_pDFile->GetEntrySize())).Str());
	TThinArray<CBSP_LightOcttreeNode> lNodes;
	lNodes.SetLen(nNodes);
	for (int i = 0; i < nNodes; i++)
		lNodes[i].Read(spFile.Get(), NodeVersion);
	_pDFile->PopPosition();

	_pDFile->PushPosition();
	if (!_pDFile->GetNext("POINTS"))
		ThrowError("Read", "POINTS entry not found.");
	const int nPoints = _pDFile->GetUserData(), PointVersion = _pDFile->GetUserData2();
	// Full points are 8 bytes, packed ones 4; other versions are refused by the point
	// reader itself.
	const int PointSize = (PointVersion <= XR_LIGHTGRIDPOINT_VERSION) ? 8 : (PointVersion == XR_LIGHTGRIDPOINT_VERSION_PACKED) ? 4 : 0;
	// For known versions the size must match exactly: 100 full points need 800 bytes, 100 packed
	// ones 400. For an unknown version the entry size merely caps the count, which bounds the
	// allocation made before the reader gets to refuse it.
	if (nPoints < 0 || (PointSize && int64(nPoints) * PointSize != _pDFile->GetEntrySize()) ||
		(!PointSize && nPoints > _pDFile->GetEntrySize()))
		ThrowError("Read", CStr("Invalid light octree: %d points of version %.4x in %d bytes.", nPoints, PointVersion,
			int(_pDFile->GetEntrySize())).Str());
	TThinArray<CXR_LightGridPoint> lPoints;
	lPoints.SetLen(nPoints);
	for (int i = 0; i < nPoints; i++)
	{
		// Zeroed first, so that any part of the colour the point reader does not set still has a
		// defined value.
		lPoints[i].m_Color = CPixel32(0);
		lPoints[i].Read(spFile.Get(), PointVersion);
	}
	_pDFile->PopPosition();

	m_RootSize = RootSize;
	m_CellSize = CellSize;
	m_Origin = Origin;
	m_lNodes = std::move(lNodes);
	m_lPoints = std::move(lPoints);
	// CheckTree works on the members, so they have to be filled before it runs. If it throws, both
	// lists are emptied again so that no unchecked tree stays behind, and the error goes on to the
	// caller.
	try
	{
		CheckTree();
	}
	catch (CCException&)
	{
		m_lNodes.Destroy();
		m_lPoints.Destroy();
		throw;
	}
	// Leaves the subdirectory entered by GetSubDir, so the caller carries on at the level it came
	// from.
	_pDFile->GetParent();
}

void CBSP_LightOcttree::Write(CDataFile* _pDFile) const
{
	_pDFile->BeginEntry("LIGHTOCTTREE");
	// The outer entry has no data of its own; it carries the version and the subdirectory that
	// holds the three real entries.
	_pDFile->EndEntry(XW_LIGHTOCTTREE_VERSION, 0);
	_pDFile->BeginSubDir();
	TPtr<CCFile> spFile = _pDFile->GetFile();

	_pDFile->BeginEntry("TREEINFO");
	uint8 Info[20];
	MRTC_StoreLE32(Info, uint32(m_RootSize));
	MRTC_StoreLE32(Info + 4, uint32(m_CellSize));
	StoreVec(Info + 8, m_Origin);
	spFile->Write(Info, mint(sizeof(Info)));
	_pDFile->EndEntry(XW_LIGHTOCTTREE_VERSION, 0);

	_pDFile->BeginEntry("NODES");
	for (int i = 0; i < m_lNodes.Len(); i++)
		m_lNodes[i].Write(spFile.Get());
	// The count and record version go into the entry's user data, where Read looks for them before
	// it touches the bytes.
	_pDFile->EndEntry(m_lNodes.Len(), XW_LIGHTOCTTREENODE_VERSION);

	_pDFile->BeginEntry("POINTS");
	// Points are written in the full form whatever form they were read from, and a legacy TREEINFO
	// likewise comes out as the current one.
	for (int i = 0; i < m_lPoints.Len(); i++)
		m_lPoints[i].Write(spFile.Get(), XR_LIGHTGRIDPOINT_VERSION);
	_pDFile->EndEntry(m_lPoints.Len(), XR_LIGHTGRIDPOINT_VERSION);
	_pDFile->EndSubDir();
}

fp32 CBSP_LightOcttree::Light_EvalVertex(const CXR_LightID*, const CVec3Dfp32& _Pos, CVec3Dfp32& _Dir,
	CVec3Dfp32& _Color)
{
	int lBase[3], lWeight[3];
	for (int a = 0; a < 3; a++)
	{
		// Light points stand for cell centres, so the shift by half a cell of 64 makes the weight
		// 0 exactly at a centre. At 96 units from the origin V is 128, giving base 128 and weight
		// 0; at 112 it is 144, giving base 128 and weight 16 * 4 = 64. The mask also rounds
		// negative values down.
		const int V = RoundClamped(_Pos.k[a] - m_Origin.k[a]) + 32;
		lBase[a] = V & ~63;
		lWeight[a] = (V & 63) * 4;
	}

	// Slots and points are looked up with the arrays' own range error.
	const CBSP_LightOcttreeNode* pNodes = m_lNodes.GetBasePtr();
	const CXR_LightGridPoint* pPoints = m_lPoints.GetBasePtr();
	const int nNodes = m_lNodes.Len(), nPoints = m_lPoints.Len();

	// The eight corners walk down the tree side by side, one level a step, so their
	// loads overlap. Corner c is B plus 64 on each axis whose bit is set in c: on every
	// axis a corner's coordinate is one of two values, which take their steps (above the
	// half or not, less the half when above) once for all corners. A read tree ends
	// within log2 of its root size; the step bound keeps a tree built in memory with a
	// loop from walking forever.
	const CXR_LightGridPoint* lpCorners[8];
	int lNode[8] = {0, 0, 0, 0, 0, 0, 0, 0};
	int lP[3][2] = {{lBase[0], lBase[0] + 64}, {lBase[1], lBase[1] + 64}, {lBase[2], lBase[2] + 64}};
	uint32 Pending = 0xff;
	for (int Size = m_RootSize, Steps = 0; Pending; Steps++)
	{
		if (Steps > 31)
			ThrowError("Light_EvalVertex", "Invalid light octree: the walk does not end.");
		const int Half = Size >> 1;
		int lAbove[3][2];
		for (int a = 0; a < 3; a++)
			for (int k = 0; k < 2; k++)
			{
				// The test is strict, so a coordinate equal to the half belongs to the lower
				// child. With a root of 256, base 128 goes lower at 128 and upper at 64, ending in
				// the cell from 64 to 128, whose centre is 96. Coordinates outside the root keep
				// going to one side and end in the border cells.
				lAbove[a][k] = lP[a][k] > Half;
				// Negating the 0 or 1 gives a mask of no bits or all bits, so the half is
				// subtracted without a branch.
				lP[a][k] -= Half & -lAbove[a][k];
			}
		for (int c = 0; c < 8; c++)
		{
			if (!(Pending & (1u << c)))
				continue;
			// The corner's bits choose which of the two results applies on each axis: corner 5
			// takes the upper one for x and z and the lower one for y. The child number uses the
			// same bit order as the mask.
			const int Child = lAbove[0][c & 1] | (lAbove[1][(c >> 1) & 1] << 1) | (lAbove[2][c >> 2] << 2);
			if (lNode[c] >= nNodes)
				CThinArrayData::ThrowIndex("TThinArray::operator[]", lNode[c], nNodes);
			const CBSP_LightOcttreeNode& Node = pNodes[lNode[c]];
			const int iNext = Node.m_Index + Child;
			if (Node.m_ChildMask & (1 << Child))
				lNode[c] = iNext;
			else
			{
				if (iNext >= nNodes)
					CThinArrayData::ThrowIndex("TThinArray::operator[]", iNext, nNodes);
				const int iPoint = pNodes[iNext].m_Index;
				if (iPoint >= nPoints)
					CThinArrayData::ThrowIndex("TThinArray::operator[]", iPoint, nPoints);
				// Corners may finish at different depths. Those that fall into the same large
				// undivided cell share its point, so the light is constant between them.
				lpCorners[c] = pPoints + iPoint;
				Pending &= ~(1u << c);
			}
		}
		Size = Half;
	}
	const CXR_LightGridPoint Result = XW_LightLerp8(lpCorners, lWeight[0], lWeight[1], lWeight[2]);
	Output(Result, 1.0f / 256.0f, _Dir, _Color);
	return fp32(Result.m_Extra) * (1.0f / 256.0f);
}

void CBSP_LightOcttree::Light_Vertex(CPixel32& _Color, const CVec3Dfp32& /*_Pos*/)
{
	// A single vertex is not lit through this call: it reports and gives a zero colour.
	// Light_Array also reports but leaves the caller's colours untouched.
	MRTC_AssertReport("!");
	_Color = CPixel32(0);
}

void CBSP_LightOcttree::Light_Array(CPixel32* /*_pColors*/, const CVec3Dfp32* /*_pPos*/, int /*_nV*/)
{
	MRTC_AssertReport("!");
}
