// The navigation grid of a world model: three passes over the tiles of the model's
// bound, each filling a new grid builder from the one before.
//
// 1. Building: every cell becomes 1 (free) or 0 (solid) from the mediums the tracer
//    reports, or the user value of a "navgridflags" medium; cubes are split only where
//    solid meets air or liquid. The surfaces of spline brushes are rasterised as solid.
// 2. Ground: a solid cell under a free one gets bit 2 (slippery) when a vertical trace
//    through it meets ground steeper than 46 degrees, or nothing at all.
// 3. Traversability: a free cell gets bit 1 when the standard body (3 x 3 cells wide,
//    4 cells tall) fits around it. Tiles run from the top down and cells from low x and
//    y up, so the left, back and upper neighbours are already decided and a traversable
//    neighbour's clearance is reused.
#include "XWBSPModel.h"

#include "MBitString.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRBlockNav.h"
#include "XRCollisionInfo.h"
#include "XWBSP_Light.h"
#include "XWBSP_LightTree.h"
#include "XWTracer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

namespace
{
enum
{
	NAVGRID_SOLIDFLAGS = XW_MEDIUM_SOLID | XW_MEDIUM_PHYSSOLID | XW_MEDIUM_PLAYERSOLID | XW_MEDIUM_GLASS,
	NAVGRID_PASS1PLANES = 4,
	NAVGRID_PLANES = 8,
};

// cos 46 degrees: ground whose normal leans further from up is slippery.
const fp64 g_NavGridSlopeLimit = 0.6946583704589973;

// A value lets a body in when it is free and not marked no-entry.
inline bool Admits(int _Value)
{
	return (_Value & XR_CELL_FREE) && !(_Value & XR_CELL_NOENTRY);
}

CBox3Dfp64 ToDouble(const CBox3Dfp32& _Box)
{
	CBox3Dfp64 Box;
	for (int i = 0; i < 3; i++)
	{
		Box.m_Min.k[i] = _Box.m_Min.k[i];
		Box.m_Max.k[i] = _Box.m_Max.k[i];
	}
	return Box;
}

void ZeroPlanes(CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes)
{
	for (int j = 0; j < _nPlanes; j++)
		_pPlanes[j].Fill(0);
}

// The tracer's bound stack as it was, whatever leaves the pass.
class CTracerBoundScope
{
public:
	explicit CTracerBoundScope(CZdk_Tracer* _pTracer) : m_pTracer(_pTracer) {}
	CTracerBoundScope(const CTracerBoundScope&) = delete;
	CTracerBoundScope& operator=(const CTracerBoundScope&) = delete;
	void Push(const CBox3Dfp32& _Box)
	{
		m_pTracer->PushBound(_Box);
		m_bPushed = true;
		m_pTracer->BeginBoundObjects();
		m_bBegun = true;
	}
	void Pop()
	{
		if (m_bBegun)
			m_pTracer->EndBoundObjects();
		m_bBegun = false;
		if (m_bPushed)
			m_pTracer->PopBound();
		m_bPushed = false;
	}
	~CTracerBoundScope()
	{
		try
		{
			Pop();
		}
		catch (...)
		{
		}
	}

private:
	CZdk_Tracer* m_pTracer;
	bool m_bPushed = false;
	bool m_bBegun = false;
};

TPtr<CXR_BlockNav_GridBuilder> NewBuilder()
{
	try
	{
		return TPtr<CXR_BlockNav_GridBuilder>(new CXR_BlockNav_GridBuilder);
	}
	catch (const std::bad_alloc&)
	{
		ThrowMemError_static("BuildNavGrid");
	}
}

// The builder's unique planes and tiles, as each pass ends.
void LogBuilderStats(CXR_BlockNav_GridBuilder& _Grid)
{
	const int nPlanes = _Grid.m_lUniqueBitPlanes.Len();
	LogToSystemLog(CStr("    Unique BitPlanes %d, Size %d, ", nPlanes, nPlanes * XR_BLOCKNAV_PLANE_BYTES));
	LogToSystemLog(CStr("    Unique Tiles %d, CodeBook %d", _Grid.m_lTiles.Len(), _Grid.m_lTileIndex.Len()));
}

// ---------------------------------------------------------------------------------
// Row access to a builder's tiles
// ---------------------------------------------------------------------------------
// A row of a tile is its 16 cells along x at one (y, z): bits x of a 16-bit word, the
// two bytes 2 y + 32 z of a plane. Passes 2 and 3 work on rows of planes instead of
// single cells.
const uint8 g_NavGridZeroPlane[XR_BLOCKNAV_PLANE_BYTES] = {};

// The row whose two bytes start at byte _i of the plane.
inline uint32 PlaneRow(const uint8* _pPlane, int _i)
{
	uint16 Row;
	memcpy(&Row, _pPlane + _i, 2);
	if constexpr (std::endian::native == std::endian::big)
		Row = uint16((Row >> 8) | (Row << 8));
	return Row;
}

inline uint32 PlaneRow(const uint8* _pPlane, int _y, int _z)
{
	return PlaneRow(_pPlane, (_y << 1) + (_z << 5));
}

// The planes of the tile at a tile position of the builder, read in place: planes past
// the tile's count read as zeros. The position must lie in the tile grid. The pointers
// stay valid while the builder gains no planes.
class CNavTilePlanes
{
public:
	const uint8* m_lpPlanes[NAVGRID_PLANES];
	int m_nPlanes = 0;
	bool m_bNoFree = true;   // plane 0 is the zero plane: no cell of the tile is free
	bool m_bAllFree = false; // plane 0 is the one plane: every cell of the tile is free

	void Set(const CXR_BlockNav_GridBuilder& _Grid, const TVector3Int32& _Tile)
	{
		const TVector3Int32& d = _Grid.m_TileGridDim;
		const int iTile = _Grid.m_lTileIndex[_Tile.x + (_Tile.z * d.y + _Tile.y) * d.x];
		const CXR_BlockNav_Tile& Tile = _Grid.m_lTiles[iTile];
		m_nPlanes = std::min(int(Tile.m_nBitPlanes), int(NAVGRID_PLANES));
		// A builder keeps the zero plane as its unique plane 0.
		m_bNoFree = m_nPlanes == 0 || _Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex] == 0;
		// ... and the one plane as its unique plane 1.
		m_bAllFree = m_nPlanes > 0 && _Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex] == 1;
		for (int j = 0; j < NAVGRID_PLANES; j++)
			m_lpPlanes[j] = (j < m_nPlanes) ? _Grid.m_lUniqueBitPlanes[_Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex + j]].m_Bits
											: g_NavGridZeroPlane;
	}
	// The cells of a row that let a body in: free and not no-entry.
	uint32 AdmitRow(int _y, int _z) const { return PlaneRow(m_lpPlanes[0], _y, _z) & ~PlaneRow(m_lpPlanes[3], _y, _z) & 0xFFFF; }
	// Copies the first planes into _pDest, at least two (as many as SetTile keeps of a
	// tile whose other planes are zeros); answers how many.
	int Copy(CXR_BlockNav_BitPlane* _pDest) const
	{
		const int n = std::max(m_nPlanes, 2);
		for (int j = 0; j < n; j++)
			memcpy(_pDest[j].m_Bits, m_lpPlanes[j], XR_BLOCKNAV_PLANE_BYTES);
		return n;
	}
};

// A cell coordinate clamped into the grid, split into its tile and its cell in the tile.
inline void ClampSplit(int _c, int _Dim, int& _Tile, int& _Local)
{
	const int c = (_c < 0) ? 0 : ((_c >= _Dim) ? _Dim - 1 : _c);
	_Tile = c >> 4;
	_Local = c & 15;
}

// True when some cell of the builder lets a body in and already carries the
// traversable bit (a "navgridflags" user value): a neighbour's traversable bit then
// no longer vouches for its body's block, and pass 3 takes the cell-by-cell road.
bool HasPresetTraversable(const CXR_BlockNav_GridBuilder& _Grid)
{
	for (int t = 0; t < _Grid.m_lTiles.Len(); t++)
	{
		const CXR_BlockNav_Tile& Tile = _Grid.m_lTiles[t];
		if (Tile.m_nBitPlanes < 2)
			continue;
		const uint8* p0 = _Grid.m_lUniqueBitPlanes[_Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex]].m_Bits;
		const uint8* p1 = _Grid.m_lUniqueBitPlanes[_Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex + 1]].m_Bits;
		const uint8* p3 = (Tile.m_nBitPlanes > 3) ? _Grid.m_lUniqueBitPlanes[_Grid.m_lBitPlaneIndices[Tile.m_iBitPlaneIndex + 3]].m_Bits
												  : g_NavGridZeroPlane;
		for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i += 8)
		{
			uint64 w0, w1, w3;
			memcpy(&w0, p0 + i, 8);
			memcpy(&w1, p1 + i, 8);
			memcpy(&w3, p3 + i, 8);
			if (w0 & w1 & ~w3)
				return true;
		}
	}
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Nested medium queries of the BSP model
// ---------------------------------------------------------------------------------
namespace
{
// The fields of a merged medium that the merge itself reads or changes: GetCombinedMedium_r
// merges whole medium records, but a leaf's medium either replaces the merged one (its
// record taken whole) or adds its flags and user value to it. So the merge is followed
// on these fields and the index of the last record taken, and written back once.
struct CMediumMerge
{
	int32 m_Flags;
	fp32 m_CSGPriority;
	int32 m_User1;
	int m_iTaken; // the medium record taken last, -1 while the caller's one holds
};

// The model's nodes, planes and mediums, read in place. An index out of its list is
// handed to the list's own checked lookup, which raises its range error.
struct CMediumTree
{
	CXR_BSP_Model& m_Model;
	const CBSP_NodeZdk* m_pNodes;
	const CPlane3Dfp64* m_pPlanes;
	const CXR_MediumDesc* m_pMediums;
	int m_nNodes, m_nPlanes, m_nMediums;

	explicit CMediumTree(CXR_BSP_Model& _Model)
		: m_Model(_Model), m_pNodes(_Model.m_lNodes.GetBasePtr()), m_pPlanes(_Model.m_lPlanes.GetBasePtr()),
		  m_pMediums(_Model.m_lMediums.GetBasePtr()), m_nNodes(_Model.m_lNodes.Len()), m_nPlanes(_Model.m_lPlanes.Len()),
		  m_nMediums(_Model.m_lMediums.Len())
	{
	}
	const CBSP_NodeZdk& Node(int _i) const { return (unsigned(_i) < unsigned(m_nNodes)) ? m_pNodes[_i] : m_Model.m_lNodes[_i]; }
	const CPlane3Dfp64& Plane(int _i) const { return (unsigned(_i) < unsigned(m_nPlanes)) ? m_pPlanes[_i] : m_Model.m_lPlanes[_i]; }
	const CXR_MediumDesc& Medium(int _i) const { return (unsigned(_i) < unsigned(m_nMediums)) ? m_pMediums[_i] : m_Model.m_lMediums[_i]; }
	// When set, per plane of the model its axis code (PlaneAxisCode).
	const int8* m_pPlaneAxes = nullptr;
	// When set, per medium of the model its rank order (MediumOrder) and its kind
	// (MEDIUMKIND_), and whether some medium has a user value.
	const int8* m_pMediumOrders = nullptr;
	const uint8* m_pMediumKinds = nullptr;
	bool m_bUsers = true;
};

// What the first pass reads of a medium's flags: solid (any of NAVGRID_SOLIDFLAGS), open
// (air or liquid), marked ("navgridflags").
enum
{
	MEDIUMKIND_SOLID = 1,
	MEDIUMKIND_OPEN = 2,
	MEDIUMKIND_MARKED = 4,
};

inline uint8 MediumKind(int32 _Flags)
{
	return uint8(((_Flags & NAVGRID_SOLIDFLAGS) ? MEDIUMKIND_SOLID : 0) | ((_Flags & (XW_MEDIUM_AIR | XW_MEDIUM_LIQUID)) ? MEDIUMKIND_OPEN : 0) |
				 ((_Flags & XW_MEDIUM_NAVGRIDFLAGS) ? MEDIUMKIND_MARKED : 0));
}

// Where a flag word stands in the order of CXR_MediumDesc::CompareFlags: 0 for a word
// without rank bits, else 1 + the index of its lowest rank bit (the rank it ties with),
// found by asking CompareFlags itself. A smaller order outranks a larger one: a flag word
// compares higher than another exactly when its order is smaller.
inline int8 MediumOrder(int32 _Flags)
{
	if (CXR_MediumDesc::CompareFlags(_Flags, 0) == 0)
		return 0;
	int8 Order = 1;
	while (Order < 9 && CXR_MediumDesc::CompareFlags(_Flags, int32(1) << (Order - 1)) != 0)
		Order++;
	return Order;
}

// The side mask of BoxSideMaskByCode for a plane of unit axis normal (code 0 to 2 or
// 4 to 6) and a box whose extent along that axis is _Lo to _Hi.
inline int AxisSideMask(fp64 _d, int _Code, fp64 _Lo, fp64 _Hi)
{
	fp64 Max, Min;
	if (_Code < 3)
	{
		Max = _Hi + _d;
		Min = _Lo + _d;
	}
	else
	{
		Max = -_Lo + _d;
		Min = -_Hi + _d;
	}
	const int Mask = ((Max > 0.0) ? 1 : 0) | ((Min < -0.0) ? 2 : 0);
	return Mask ? Mask : 3;
}

// The way BoxSideMaskByCode takes a plane: 0, 1 or 2 for a normal +1 along that axis and
// 0 along the others, 4 + the axis for -1, 3 for any other plane.
inline int8 PlaneAxisCode(const CPlane3Dfp64& _Plane)
{
	const CVec3Dfp64& n = _Plane.n;
	int Axis = -1;
	if (n.y == 0.0 && n.z == 0.0)
		Axis = 0;
	else if (n.x == 0.0 && n.z == 0.0)
		Axis = 1;
	else if (n.x == 0.0 && n.y == 0.0)
		Axis = 2;
	if (Axis < 0)
		return 3;
	const fp64 a = n.k[Axis];
	return int8((a == 1.0) ? Axis : ((a == -1.0) ? 4 + Axis : 3));
}

// CPlane3Dfp64::GetBoxPlaneSideMask (epsilon 0) of a box with finite corners, for a plane
// of axis code _Code (PlaneAxisCode). A plane of a unit axis normal, (0, 0, 1) say, is
// answered from that axis alone: its distances 0 x + 0 y + 1 z + d are z + d exactly (or
// a zero of the other sign, which the compares with zero take alike), so the mask is
// the same.
inline int BoxSideMaskByCode(const CPlane3Dfp64& _Plane, const CBox3Dfp64& _Box, int _Code)
{
	if (_Code == 3)
		return _Plane.GetBoxPlaneSideMask(_Box);
	const int Axis = _Code & 3;
	return AxisSideMask(_Plane.d, _Code, _Box.m_Min.k[Axis], _Box.m_Max.k[Axis]);
}

inline int BoxSideMask(const CPlane3Dfp64& _Plane, const CBox3Dfp64& _Box)
{
	return BoxSideMaskByCode(_Plane, _Box, PlaneAxisCode(_Plane));
}

// BoxSideMask of plane _iPlane of the tree, read from the plane axis table when the tree
// has one: the same arithmetic on the same values.
inline int TreeBoxSideMask(const CMediumTree& _Tree, int _iPlane, const CPlane3Dfp64& _Plane, const CBox3Dfp64& _Box, bool _bFinite)
{
	if (!_bFinite)
		return _Plane.GetBoxPlaneSideMask(_Box);
	if (!_Tree.m_pPlaneAxes || unsigned(_iPlane) >= unsigned(_Tree.m_nPlanes))
		return BoxSideMask(_Plane, _Box);
	return BoxSideMaskByCode(_Plane, _Box, _Tree.m_pPlaneAxes[_iPlane]);
}

// Boxes of half a unit or more on every axis are walked down to the node that splits
// them; thinner ones merge from the root.
inline bool IsThickBox(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	bool bThick = true;
	for (int i = 0; i < 3; i++)
		bThick = bThick && (_Max.k[i] - _Min.k[i] >= 0.5);
	return bThick;
}

// True when every corner coordinate is finite (x - x is 0 only for finite x).
inline bool IsFiniteBox(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	return ((_Min.x - _Min.x) + (_Min.y - _Min.y) + (_Min.z - _Min.z) + (_Max.x - _Max.x) + (_Max.y - _Max.y) + (_Max.z - _Max.z)) == 0.0;
}

// From _iNode down to the first leaf, or the first node whose plane the box straddles.
inline int DescendToSplit(const CMediumTree& _Tree, int _iNode, const CBox3Dfp64& _Box, bool _bFinite)
{
	while (true)
	{
		const CBSP_NodeZdk& Node = _Tree.Node(_iNode);
		if (Node.IsLeaf())
			return _iNode;
		const int Side = TreeBoxSideMask(_Tree, Node.m_iPlane, _Tree.Plane(Node.m_iPlane), _Box, _bFinite);
		if (Side == 3)
			return _iNode;
		_iNode = (Side & 1) ? Node.m_iFront : Node.m_iBack;
	}
}

// One leaf of GetCombinedMedium_r's walk: CXR_MediumDesc::Compare of the leaf's medium
// with the merged one, then the leaf taken or added as there.
inline void MergeLeaf(const CXR_MediumDesc& _Leaf, int _iMedium, CMediumMerge& _Merge)
{
	int Rank = CXR_MediumDesc::CompareFlags(_Leaf.m_MediumFlags, _Merge.m_Flags);
	if (!Rank)
		Rank = (_Leaf.m_CSGPriority > _Merge.m_CSGPriority) ? 1 : ((_Leaf.m_CSGPriority < _Merge.m_CSGPriority) ? -1 : 0);
	if (Rank > 0)
		_Merge = CMediumMerge{_Leaf.m_MediumFlags, _Leaf.m_CSGPriority, _Leaf.m_User1, _iMedium};
	else if (Rank == 0)
	{
		_Merge.m_Flags |= _Leaf.m_MediumFlags;
		_Merge.m_User1 |= _Leaf.m_User1;
	}
}

// A CMediumMerge of the sub-cubes asked together, which read only its user value: the
// flags' rank order (MediumOrder) stands for its flags, since adding the flags of a
// medium of the same rank keeps the rank.
struct CSetMerge
{
	int m_Order;
	fp32 m_CSGPriority;
	int32 m_User1;
};

// MergeLeaf on a CSetMerge, the leaf's flags given by their order _Order.
inline void MergeSetLeaf(const CXR_MediumDesc& _Leaf, int _Order, CSetMerge& _Merge)
{
	if (_Order != _Merge.m_Order)
	{
		if (_Order < _Merge.m_Order)
			_Merge = CSetMerge{_Order, _Leaf.m_CSGPriority, _Leaf.m_User1};
		return;
	}
	if (_Leaf.m_CSGPriority > _Merge.m_CSGPriority)
		_Merge = CSetMerge{_Order, _Leaf.m_CSGPriority, _Leaf.m_User1};
	else if (!(_Leaf.m_CSGPriority < _Merge.m_CSGPriority))
		_Merge.m_User1 |= _Leaf.m_User1;
}

// GetCombinedMedium_r on a CMediumMerge: the same leaves in the same order, each
// compared, taken or added as there.
int MergeMediums_r(const CMediumTree& _Tree, int _iNode, const CBox3Dfp64& _Box, CMediumMerge& _Merge, bool _bFinite)
{
	const CBSP_NodeZdk& Node = _Tree.Node(_iNode);
	if (Node.IsLeaf())
	{
		const CXR_MediumDesc& Leaf = _Tree.Medium(Node.m_iMedium);
		MergeLeaf(Leaf, Node.m_iMedium, _Merge);
		return Leaf.m_MediumFlags;
	}
	const int iFront = Node.m_iFront, iBack = Node.m_iBack;
	const CPlane3Dfp64& Plane = _Tree.Plane(Node.m_iPlane);
	const int Side = TreeBoxSideMask(_Tree, Node.m_iPlane, Plane, _Box, _bFinite);
	int Flags = 0;
	if (Side & 1)
		Flags |= MergeMediums_r(_Tree, iFront, _Box, _Merge, _bFinite);
	if (Side & 2)
		Flags |= MergeMediums_r(_Tree, iBack, _Box, _Merge, _bFinite);
	return Flags;
}

// The flags MergeMediums_r answers: the same walk, without the merge.
int MediumFlags_r(const CMediumTree& _Tree, int _iNode, const CBox3Dfp64& _Box, bool _bFinite)
{
	while (true)
	{
		const CBSP_NodeZdk& Node = _Tree.Node(_iNode);
		if (Node.IsLeaf())
			return _Tree.Medium(Node.m_iMedium).m_MediumFlags;
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		const int Side = TreeBoxSideMask(_Tree, Node.m_iPlane, _Tree.Plane(Node.m_iPlane), _Box, _bFinite);
		if (Side == 3)
		{
			const int Flags = MediumFlags_r(_Tree, iFront, _Box, _bFinite);
			return Flags | MediumFlags_r(_Tree, iBack, _Box, _bFinite);
		}
		_iNode = (Side & 1) ? iFront : iBack;
	}
}
} // namespace

// The walk of GetCombinedMedium_r goes down one side only while the box lies wholly on
// one side of a node's plane; the node where it first reaches both sides (or a leaf)
// is where that box's walk splits. A smaller box inside it lies on the same sides of
// the nodes above (the box distances only shrink towards the inside), so its walk
// reaches the same node by the same steps and can start there: the leaves, their order
// and so the merged medium are those of a walk from the root. Boxes thinner than half a
// unit start from the root: for them a plane could hold the whole box, which counts as
// both sides.
int CZdk_TracerObject_BSPModel::GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int _Level)
{
	if (m_bEmpty)
		return 0;
	CXR_BSP_Model& Model = *m_spModel;
	if (Model.m_lNodes.Len() < 2 || _Level < 0 || _Level >= NESTED_MEDIUM_LEVELS)
		return Model.GetMediumInBox(_pCorners, _pMedium);
	if (!_pMedium)
	{
		CXR_MediumDesc Scratch;
		Scratch.SetAir();
		return GetMediumInNestedBox(_pCorners, &Scratch, _Level);
	}
	const CVec3Dfp64& Min = _pCorners[0];
	const CVec3Dfp64& Max = _pCorners[1];
	const bool bThick = IsThickBox(Min, Max);

	int iNode = 1;
	if (_Level == 0)
	{
		for (int l = 1; l < NESTED_MEDIUM_LEVELS; l++)
			m_lNestedBoxes[l].m_iStart = -1;
	}
	else if (bThick)
	{
		const CNestedMediumBox& Up = m_lNestedBoxes[_Level - 1];
		bool bInside = Up.m_iStart >= 0 && Up.m_iStart < Model.m_lNodes.Len();
		for (int i = 0; i < 3 && bInside; i++)
			bInside = Min.k[i] >= Up.m_Min.k[i] && Max.k[i] <= Up.m_Max.k[i];
		if (bInside)
			iNode = Up.m_iStart;
	}

	CNestedMediumBox& Own = m_lNestedBoxes[_Level];
	Own.m_iStart = -1;
	const CBox3Dfp64 Box(Min, Max);
	const CMediumTree Tree(Model);
	const bool bFinite = IsFiniteBox(Min, Max);
	if (bThick)
	{
		iNode = DescendToSplit(Tree, iNode, Box, bFinite);
		Own.m_Min = Min;
		Own.m_Max = Max;
		Own.m_iStart = iNode;
	}
	CMediumMerge Merge{_pMedium->m_MediumFlags, _pMedium->m_CSGPriority, _pMedium->m_User1, -1};
	const int Flags = MergeMediums_r(Tree, iNode, Box, Merge, bFinite);
	if (Merge.m_iTaken >= 0)
		*_pMedium = Model.m_lMediums[Merge.m_iTaken];
	_pMedium->m_MediumFlags = Merge.m_Flags;
	_pMedium->m_User1 = Merge.m_User1;
	return Flags;
}

// ---------------------------------------------------------------------------------
// Segment traces of the BSP model inside a box
// ---------------------------------------------------------------------------------
// TraceLine_Bounded with a record, the tree's walk begun at the box's start node: the
// nodes above it send every segment of the box the same way, so the walk below meets
// the same parts in the same order. Segments outside the box, and tests without a
// record, take TraceLine_Bounded itself.
int CZdk_TracerObject_BSPModel::TraceLine_BoundedInBox(
	const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64& _Box)
{
	bool bInside = _pInfo && m_spTree && !m_bEmpty;
	for (int i = 0; i < 3 && bInside; i++)
		bInside = _p0.k[i] >= _Box.m_Min.k[i] && _p0.k[i] <= _Box.m_Max.k[i] && _p1.k[i] >= _Box.m_Min.k[i] && _p1.k[i] <= _Box.m_Max.k[i];
	if (!bInside)
		return TraceLine_Bounded(_p0, _p1, _MediumMask, _pInfo);
	CVec3Dfp32 p0, p1;
	p0.Assign(_p0);
	p1.Assign(_p1);
	if (!Zdk_SegmentTouchesBox(m_LocalBox, p0, p1))
		return 1;
	UseSegmentBox(_Box);
	return TraceInSegmentBox(_p0, _p1, _MediumMask, *_pInfo);
}

void CZdk_TracerObject_BSPModel::UseSegmentBox(const CBox3Dfp64& _Box)
{
	bool bSameBox = m_bSegmentBox;
	for (int i = 0; i < 3 && bSameBox; i++)
		bSameBox = m_SegmentBox.m_Min.k[i] == _Box.m_Min.k[i] && m_SegmentBox.m_Max.k[i] == _Box.m_Max.k[i];
	if (!bSameBox)
	{
		m_SegmentBox = _Box;
		m_iSegmentBoxStart = m_spTree->GetBoxStart(_Box);
		m_bSegmentBox = true;
		m_nDescents = 0;
		m_iDescent = 0;
		m_iNextDescent = 0;
	}
}

void CZdk_TracerObject_BSPModel::AddReadyLog(int _iLog)
{
	CDescent& Descent = m_lDescents[m_iDescent];
	const CBox3Dfp64& Region = Descent.m_Region;
	const CZdk_BSPLightWalkLog& Log = m_spWalkLogs[_iLog];
	if (!Log.m_bComplete || !Log.m_lChecks.empty() || Log.m_Start != Descent.m_iEnd)
		return;
	// The log's heights must lie inside the descent's region, as the segment's did.
	if (!(Log.m_z0 > Region.m_Min.z && Log.m_z0 < Region.m_Max.z && Log.m_z1 > Region.m_Min.z && Log.m_z1 < Region.m_Max.z))
		return;
	for (int k = 0; k < Descent.m_nReadyLogs; k++)
		if (Descent.m_lReadyLogs[k].m_iLog == _iLog)
			return;
	// Appended while there is room, then in place of the oldest.
	int iSlot;
	if (Descent.m_nReadyLogs < NUM_READY_LOGS)
		iSlot = Descent.m_nReadyLogs++;
	else
	{
		iSlot = Descent.m_iNextReadyLog;
		Descent.m_iNextReadyLog = (iSlot + 1) % NUM_READY_LOGS;
	}
	CReadyLog& Ready = Descent.m_lReadyLogs[iSlot];
	Ready.m_z[0] = Log.m_z0;
	Ready.m_z[1] = Log.m_z1;
	Ready.m_MediumMask = Log.m_MediumMask;
	Ready.m_iLog = _iLog;
	for (int i = 0; i < 2; i++)
	{
		Ready.m_Min[i] = std::max(Log.m_RegionMin[i], Region.m_Min.k[i]);
		Ready.m_Max[i] = std::min(Log.m_RegionMax[i], Region.m_Max.k[i]);
	}
}

ZDK_LIGHTTREE_INLINE int CZdk_TracerObject_BSPModel::FinishTraceInSegmentBox(
	const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info, int _Result)
{
	CXR_BSP_Model& Model = *m_spModel;
	int r = _Result;
	// A ray that first meets the sky counts as free.
	if (!r && _Info.m_bIsValid && _Info.m_pSurface && (_Info.m_pSurface->m_Flags & XW_SURFFLAGS_SKY))
		r = 1;
	const int nBrushes = Model.m_lspSplineBrushes.Len();
	if (nBrushes)
	{
		CVec3Dfp32 p0, p1;
		p0.Assign(_p0);
		p1.Assign(_p1);
		for (int i = 0; i < nBrushes; i++)
			if (Model.m_lspSplineBrushes[i]->Phys_IntersectLine(p0, p1, _MediumMask, &_Info))
				r = 0;
	}
	return r;
}

ZDK_LIGHTTREE_INLINE bool CZdk_TracerObject_BSPModel::TraceFromReadyLog(
	const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info, int& _Result)
{
	// A vertical segment on a fresh record inside a ready log's rectangle: CanLog holds
	// (the rectangle lies inside the descent's region, within 1e9; the heights are the
	// log's, which it accepted; x and y are not zero), the segment lies inside the
	// descent's region, and the log's tests hold.
	if (!m_nDescents || _Info.m_bIsValid)
		return false;
	// Two lanes at a time: x and y, the heights of the ends. The comparisons are those
	// of doubles, false for a NaN (but "not equal").
	const __m128d xy = _mm_loadu_pd(&_p0.k[0]);
	if (_mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(xy, _mm_loadu_pd(&_p1.k[0])), _mm_cmpneq_pd(xy, _mm_setzero_pd()))) == 3)
	{
		const __m128d z = _mm_unpacklo_pd(_mm_load_sd(&_p0.k[2]), _mm_load_sd(&_p1.k[2]));
		// The last descent taken first.
		for (int n = 0, d = m_iDescent; n < m_nDescents; n++, d = (d + 1 == m_nDescents) ? 0 : d + 1)
		{
			const CDescent& Descent = m_lDescents[d];
			for (int k = 0; k < Descent.m_nReadyLogs; k++)
			{
				const CReadyLog& Ready = Descent.m_lReadyLogs[k];
				const __m128d In = _mm_and_pd(_mm_cmpgt_pd(xy, _mm_loadu_pd(Ready.m_Min)), _mm_cmplt_pd(xy, _mm_loadu_pd(Ready.m_Max)));
				if (_mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(z, _mm_loadu_pd(Ready.m_z)), In)) == 3 && Ready.m_MediumMask == _MediumMask)
				{
					// The segment lies inside the descent's region: it is the one taken.
					m_iDescent = d;
					const int r = CZdk_BSPLightTree::ReplayAnswer(m_spWalkLogs[Ready.m_iLog], *m_spModel, _p0, _p1, _Info);
					_Result = FinishTraceInSegmentBox(_p0, _p1, _MediumMask, _Info, r);
					return true;
				}
			}
		}
	}
	return false;
}

ZDK_LIGHTTREE_INLINE int CZdk_TracerObject_BSPModel::TraceInSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info)
{
	int r;
	if (TraceFromReadyLog(_p0, _p1, _MediumMask, _Info, r))
		return r;
	return WalkInSegmentBox(_p0, _p1, _MediumMask, _Info);
}

int CZdk_TracerObject_BSPModel::WalkInSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info)
{
	CXR_BSP_Model& Model = *m_spModel;
	int r;
	// Neighbouring segments mostly take the same first steps: a segment inside the region
	// of a descent starts where it ended. The last one taken is tried first; a new one
	// goes in place of the oldest.
	auto InRegion = [&](const CBox3Dfp64& _Region) {
		bool bIn = true;
		for (int i = 0; i < 3 && bIn; i++)
			bIn = _p0.k[i] > _Region.m_Min.k[i] && _p0.k[i] < _Region.m_Max.k[i] && _p1.k[i] > _Region.m_Min.k[i] && _p1.k[i] < _Region.m_Max.k[i];
		return bIn;
	};
	if (!(m_nDescents && InRegion(m_lDescents[m_iDescent].m_Region)))
	{
		int iFound = -1;
		for (int d = 0; d < m_nDescents && iFound < 0; d++)
			if (d != m_iDescent && InRegion(m_lDescents[d].m_Region))
				iFound = d;
		if (iFound < 0)
		{
			if (m_nDescents < NUM_DESCENTS)
				iFound = m_nDescents++;
			else
			{
				iFound = m_iNextDescent;
				m_iNextDescent = (m_iNextDescent + 1) % NUM_DESCENTS;
			}
			CDescent& Descent = m_lDescents[iFound];
			Descent.m_iEnd = m_spTree->DescendFrom(m_iSegmentBoxStart, _p0, _p1, Descent.m_Region);
			Descent.m_nReadyLogs = 0;
			Descent.m_iNextReadyLog = 0;
		}
		m_iDescent = iFound;
	}
	const int32 iDescentEnd = m_lDescents[m_iDescent].m_iEnd;
	if (!_Info.m_bIsValid && m_spTree->CanLog(_p0, _p1))
	{
		// A vertical segment on a fresh record: the walk of an earlier one of the same
		// height is replayed when its tests hold here, else this walk is logged in place
		// of the oldest log.
		if (!m_spWalkLogs)
			m_spWalkLogs.reset(new CZdk_BSPLightWalkLog[NUM_WALK_LOGS]);
		bool bDone = false;
		for (int k = 0; k < NUM_WALK_LOGS && !bDone; k++)
		{
			// The log that served last first.
			const int i = (m_iLastWalkLog + k) % NUM_WALK_LOGS;
			bDone = m_spWalkLogs[i].IsFor(iDescentEnd, _p0.z, _p1.z, _MediumMask) &&
					m_spTree->Replay(m_spWalkLogs[i], iDescentEnd, Model, _p0, _p1, _MediumMask, _Info, r);
			if (bDone)
				m_iLastWalkLog = i;
		}
		if (!bDone)
		{
			m_iLastWalkLog = m_iNextWalkLog;
			CZdk_BSPLightWalkLog& Log = m_spWalkLogs[m_iNextWalkLog];
			m_iNextWalkLog = (m_iNextWalkLog + 1) % NUM_WALK_LOGS;
			// The log is rewritten: the ready lists that hold it go (full walks are rare).
			for (int d = 0; d < m_nDescents; d++)
			{
				CDescent& Descent = m_lDescents[d];
				for (int k = 0; k < Descent.m_nReadyLogs; k++)
					if (Descent.m_lReadyLogs[k].m_iLog == m_iLastWalkLog)
					{
						Descent.m_nReadyLogs = 0;
						Descent.m_iNextReadyLog = 0;
					}
			}
			r = m_spTree->IntersectLogged(iDescentEnd, Model, _p0, _p1, _MediumMask, _Info, Log);
		}
		AddReadyLog(m_iLastWalkLog);
	}
	else
		r = m_spTree->IntersectFrom(iDescentEnd, Model, _p0, _p1, _MediumMask, _Info);
	return FinishTraceInSegmentBox(_p0, _p1, _MediumMask, _Info, r);
}

bool CZdk_TracerObject_BSPModel::TraceLines_BoundedInBox(int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, const uint8* _pbAsk,
	int _MediumMask, CCollisionInfo* _pInfos, const CBox3Dfp64& _Box, uint8* _pResults)
{
	// A segment inside both the box and the local box (its bounds taken as doubles) is
	// one TraceLine_BoundedInBox takes to the tree's walk: its ends rounded to floats stay
	// inside the local box (rounding keeps the order), so it touches that box.
	bool bFast = _pInfos && m_spTree && !m_bEmpty;
	CBox3Dfp64 Fast = _Box; // set on every axis: the two-lane loads below read it even where bFast fails
	for (int i = 0; i < 3 && bFast; i++)
	{
		const fp64 LocalMin = m_LocalBox.m_Min.k[i], LocalMax = m_LocalBox.m_Max.k[i];
		bFast = LocalMin <= LocalMax && _Box.m_Min.k[i] <= _Box.m_Max.k[i];
		Fast.m_Min.k[i] = (_Box.m_Min.k[i] > LocalMin) ? _Box.m_Min.k[i] : LocalMin;
		Fast.m_Max.k[i] = (_Box.m_Max.k[i] < LocalMax) ? _Box.m_Max.k[i] : LocalMax;
	}
	const __m128d FastMin = _mm_loadu_pd(&Fast.m_Min.k[0]), FastMax = _mm_loadu_pd(&Fast.m_Max.k[0]);
	const __m128d FastMinZ = _mm_set1_pd(Fast.m_Min.k[2]), FastMaxZ = _mm_set1_pd(Fast.m_Max.k[2]);
	bool bBoxUsed = false;
	for (int i = 0; i < _n; i++)
	{
		if (!_pbAsk[i])
			continue;
		const CVec3Dfp64& p0 = _pp0[i];
		const CVec3Dfp64& p1 = _pp1[i];
		// Both ends inside the box, bounds included: x and y as two lanes, then the
		// heights (the comparisons false for a NaN).
		const __m128d a = _mm_loadu_pd(&p0.k[0]), b = _mm_loadu_pd(&p1.k[0]);
		const __m128d z = _mm_unpacklo_pd(_mm_load_sd(&p0.k[2]), _mm_load_sd(&p1.k[2]));
		__m128d In = _mm_and_pd(_mm_cmpge_pd(a, FastMin), _mm_cmple_pd(a, FastMax));
		In = _mm_and_pd(In, _mm_and_pd(_mm_cmpge_pd(b, FastMin), _mm_cmple_pd(b, FastMax)));
		In = _mm_and_pd(In, _mm_and_pd(_mm_cmpge_pd(z, FastMinZ), _mm_cmple_pd(z, FastMaxZ)));
		const bool bInside = bFast && _mm_movemask_pd(In) == 3;
		if (!bInside)
		{
			_pResults[i] = uint8(CZdk_TracerObject_BSPModel::TraceLine_BoundedInBox(p0, p1, _MediumMask, &_pInfos[i], _Box) != 0);
			bBoxUsed = false;
			continue;
		}
		if (!bBoxUsed)
		{
			UseSegmentBox(_Box);
			bBoxUsed = true;
		}
		_pResults[i] = uint8(TraceInSegmentBox(p0, p1, _MediumMask, _pInfos[i]) != 0);
	}
	return true;
}

// ---------------------------------------------------------------------------------
// Working planes
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::NavGrid_SetCellValue(const TVector3Int32& _Cell, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, int _Value)
{
	for (int j = 0; j < _nPlanes; j++)
		_pPlanes[j].SetBit(_Cell.x, _Cell.y, _Cell.z, (_Value >> j) & 1);
}

int CXR_BSP_Model::NavGrid_GetCellValue(const TVector3Int32& _Cell, const CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes)
{
	int Value = 0;
	for (int j = 0; j < _nPlanes; j++)
		Value |= _pPlanes[j].GetBit(_Cell.x, _Cell.y, _Cell.z) << j;
	return Value;
}

void CXR_BSP_Model::NavGrid_FillCube(const TVector3Int32& _Origin, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, int _Size, int _Value)
{
	// A cube of the octree lies on a multiple of its edge: the whole tile is every byte
	// of the planes, and each row along x of a smaller one is a run of _Size bits of the
	// row's two bytes.
	if (_Size >= 16 && _Origin.x == 0 && _Origin.y == 0 && _Origin.z == 0)
	{
		for (int j = 0; j < _nPlanes; j++)
			_pPlanes[j].Fill(((_Value >> j) & 1) ? 0xFF : 0);
		return;
	}
	const int nRowBits = (_Size < 16) ? _Size : 16;
	const uint32 RowMask = (((nRowBits == 16) ? 0xFFFFu : ((1u << nRowBits) - 1u)) << (_Origin.x & 15)) & 0xFFFFu;
	const uint8 Lo = uint8(RowMask), Hi = uint8(RowMask >> 8);
	const int y0 = _Origin.y, y1 = _Origin.y + _Size, z0 = _Origin.z, z1 = _Origin.z + _Size;
	for (int j = 0; j < _nPlanes; j++)
	{
		uint8* pBits = _pPlanes[j].m_Bits;
		const bool bSet = (_Value >> j) & 1;
		for (int z = z0; z < z1; z++)
			for (int y = y0; y < y1; y++)
			{
				uint8* pRow = pBits + (((y << 4) + (z << 8)) >> 3);
				if (bSet)
				{
					pRow[0] = uint8(pRow[0] | Lo);
					pRow[1] = uint8(pRow[1] | Hi);
				}
				else
				{
					pRow[0] = uint8(pRow[0] & ~Lo);
					pRow[1] = uint8(pRow[1] & ~Hi);
				}
			}
	}
}

// The values of a tile's cells, a byte each at x + 16 y + 256 z, from its planes and back.
static void NavGrid_UnpackTile(const CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, uint8* _pValues)
{
	for (int n = 0; n < 4096; n++)
		_pValues[n] = 0;
	for (int j = 0; j < _nPlanes; j++)
	{
		const uint8* pBits = _pPlanes[j].m_Bits;
		for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i++)
		{
			const uint8 Byte = pBits[i];
			if (!Byte)
				continue;
			for (int k = 0; k < 8; k++)
				_pValues[(i << 3) + k] = uint8(_pValues[(i << 3) + k] | (((Byte >> k) & 1) << j));
		}
	}
}

static void NavGrid_PackTile(const uint8* _pValues, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes)
{
	for (int j = 0; j < _nPlanes; j++)
	{
		uint8* pBits = _pPlanes[j].m_Bits;
		for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i++)
		{
			uint8 Byte = 0;
			for (int k = 0; k < 8; k++)
				Byte = uint8(Byte | (((_pValues[(i << 3) + k] >> j) & 1) << k));
			pBits[i] = Byte;
		}
	}
}

// ---------------------------------------------------------------------------------
// Pass 1: mediums
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::NavGrid_GetCubeMedium(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, const TVector3Int32& _Tile,
	const TVector3Int32& _Origin, int _Size, CXR_MediumDesc& _Medium)
{
	// GetTileBound and GetCellPosition, worked out in place.
	CBox3Dfp32 TileBox;
	CVec3Dfp32 Offset;
	for (int i = 0; i < 3; i++)
	{
		TileBox.m_Min.k[i] = _pGrid->Origin.k[i] + fp32(_Tile.k[i]) * _pGrid->UnitsPerTile;
		Offset.k[i] = fp32(_Origin.k[i]) * _pGrid->UnitsPerCell;
	}
	CVec3Dfp64 lCorners[2];
	for (int i = 0; i < 3; i++)
	{
		const fp64 Min = fp64(TileBox.m_Min.k[i]) + fp64(Offset.k[i]);
		const fp64 Max = Min + fp64(_Size) * fp64(_pGrid->UnitsPerCell);
		// Shrunk so that a face lying on the cube's side, or solid reaching a hair into
		// it, does not count.
		lCorners[0].k[i] = Min + 0.1;
		lCorners[1].k[i] = Max - 0.1;
	}
	_Medium.SetAir();
	// The tile's own query is level 0, its whole cube level 1, each halving one more.
	int Level = 1;
	for (int s = 16; s > _Size && s > 1; s >>= 1)
		Level++;
	return _pTracer->GetMediumInNestedBox(lCorners, &_Medium, Level);
}

namespace
{
// NavGrid_FillCube of value 1 on one plane. A cube smaller than the tile lies on a
// multiple of its edge, so its rows along x are the same bits of each row's two bytes,
// and its rows along y at one z, 2 bytes each, are 4, 8 or 16 bytes in a run on a
// multiple of their length: they take one or two words at a time.
void SetCubeBits(const TVector3Int32& _Origin, CXR_BlockNav_BitPlane& _Plane, int _Size)
{
	if constexpr (std::endian::native != std::endian::little)
	{
		CXR_BSP_Model::NavGrid_FillCube(_Origin, &_Plane, 1, _Size, 1);
		return;
	}
	if (_Size < 2 || _Size > 8 || unsigned(_Origin.x | _Origin.y | _Origin.z) >= 16u || ((_Origin.x | _Origin.y | _Origin.z) & (_Size - 1)) ||
		_Origin.x + _Size > 16 || _Origin.y + _Size > 16 || _Origin.z + _Size > 16)
	{
		CXR_BSP_Model::NavGrid_FillCube(_Origin, &_Plane, 1, _Size, 1);
		return;
	}
	// The rows' 16-bit mask, four times over.
	const uint64 Row = uint64(((1u << _Size) - 1u) << _Origin.x);
	const uint64 Rows = Row * 0x0001000100010001ull;
	uint8* pBits = _Plane.m_Bits;
	for (int z = _Origin.z; z < _Origin.z + _Size; z++)
	{
		uint8* p = pBits + 2 * _Origin.y + 32 * z;
		if (_Size == 2)
		{
			uint32 w;
			memcpy(&w, p, 4);
			w |= uint32(Rows);
			memcpy(p, &w, 4);
			continue;
		}
		for (int i = 0; i < 2 * _Size; i += 8)
		{
			uint64 w;
			memcpy(&w, p + i, 8);
			w |= Rows;
			memcpy(p + i, &w, 8);
		}
	}
}
} // namespace

// The cube's cells are 0 on entry (its tile's planes are zeroed before the walk of its
// octree): solid leaves them as they are. One medium description serves the whole walk:
// before each cube's query it is made a new air description again (SetAir leaves the CSG
// priority as it finds it, and the merge compares it), and the cube reads it before its
// sub-cubes' queries.
namespace
{
// The query corners along one axis of the cube of edge _Size cells at cell _Cell of a tile
// whose corner is _TileMin: the cube's faces moved 0.1 inwards, in the tracer's space. The
// cube queries and the extent tables all take their corners from here, so that the tables
// hold them to the bit.
[[gnu::always_inline]] inline void CubeCorners(fp32 _TileMin, fp32 _UnitsPerCell, int _Cell, int _Size, fp64& _Lo, fp64& _Hi)
{
	const fp64 Min = fp64(_TileMin) + fp64(fp32(_Cell) * _UnitsPerCell);
	const fp64 Max = Min + fp64(_Size) * fp64(_UnitsPerCell);
	_Lo = Min + 0.1;
	_Hi = Max - 0.1;
}

// The sub-cube extents of a tile's octree along one axis, in the object's space, to the
// bit as ClassifySubCubes works them out from the tile's corner, the cell size and the
// shift: for the cubes of edge 1, 2, 4 and 8 (level l, edge 1 << l) at each position p
// along the axis (cell p << l), at index LevelBase(l) + p. The tiles of one row, column or
// layer share them: they are worked out again only when the corner, the cell size or the
// shift differs, to the bit, from those they were worked out for.
struct CAxisExtents
{
	static constexpr int LevelBase(int _l) { return 32 - (32 >> _l); }
	fp64 m_lLo[30], m_lHi[30];
	bool m_lbGood[4]; // every extent of level l is thick (half a unit or more) and finite
	uint32 m_TileMinBits = 0, m_CellBits = 0;
	uint64 m_ShiftBits = 0;
	bool m_bSet = false;

	void Update(fp32 _TileMin, fp32 _UnitsPerCell, fp64 _Shift)
	{
		uint32 TileMinBits, CellBits;
		uint64 ShiftBits;
		memcpy(&TileMinBits, &_TileMin, 4);
		memcpy(&CellBits, &_UnitsPerCell, 4);
		memcpy(&ShiftBits, &_Shift, 8);
		if (m_bSet && TileMinBits == m_TileMinBits && CellBits == m_CellBits && ShiftBits == m_ShiftBits)
			return;
		for (int l = 0; l < 4; l++)
		{
			const int h = 1 << l;
			bool bGood = true;
			for (int p = 0; p < (16 >> l); p++)
			{
				fp64 Lo, Hi;
				CubeCorners(_TileMin, _UnitsPerCell, p << l, h, Lo, Hi);
				Lo -= _Shift;
				Hi -= _Shift;
				m_lLo[LevelBase(l) + p] = Lo;
				m_lHi[LevelBase(l) + p] = Hi;
				bGood = bGood && (Hi - Lo >= 0.5) && ((Lo - Lo) + (Hi - Hi)) == 0.0;
			}
			m_lbGood[l] = bGood;
		}
		m_TileMinBits = TileMinBits;
		m_CellBits = CellBits;
		m_ShiftBits = ShiftBits;
		m_bSet = true;
	}
};

// The extents kept per axis (CAxisExtents) while the tiles are classified.
enum
{
	NUM_EXTENTS = 8
};

// What the cubes of a tile's octree share: the tile's corner, and the medium description
// each query starts from, a new one made air (NavGrid_GetCubeMedium's SetAir of it).
struct CCubeWalk
{
	CZdk_Tracer* m_pTracer;
	const CXR_BlockNav_GridBuilder* m_pGrid;
	CXR_BlockNav_BitPlane* m_pPlanes;
	int m_nPlanes;
	fp32 m_TileMin[3]; // GetTileBound's minimum
	CXR_MediumDesc m_FreshAir;
	CSetMerge m_FreshMerge; // m_FreshAir as a sub-cube set's merge starts
	CXR_MediumDesc m_Medium;
	// Set when the tracer's query is that of one BSP model object alone (DirectQuery):
	// its tree, and the translation the tracer takes off the corners.
	const CMediumTree* m_pDirect = nullptr;
	CVec3Dfp64 m_DirectShift;
	// With the direct queries: the tile's sub-cube extents per axis (CAxisExtents).
	const CAxisExtents* m_lpExtents[3] = {nullptr, nullptr, nullptr};
};

// The object's GetMediumInNestedBox of a box on a fresh air description, as the tracer
// asks it of its only object, worked out on the tree in place: the flags, and the merged
// description's user value in _User. The walk starts at the node where the walk of the
// box _Up split (_Up.m_iSplit) when it holds this box, else at the root; _Own receives
// this box and its split node (1, the root, for a thin box). The answer is the query's:
// see GetMediumInNestedBox for why a walk may start at a node where a box holding this
// one split, and why thin boxes start from the root.
struct CDirectBox
{
	CBox3Dfp64 m_Box;
	int m_iSplit = 1;
};

// _Own.m_Box holds the box (in the object's space); its split node goes to _Own.m_iSplit.
// The box is written in place and read from there: no copies of it.
int DirectQuery(const CCubeWalk& _Walk, const CDirectBox* _pUp, CDirectBox& _Own, int32& _User)
{
	const CMediumTree& Tree = *_Walk.m_pDirect;
	const CBox3Dfp64& Box = _Own.m_Box;
	const CVec3Dfp64& _Min = Box.m_Min;
	const CVec3Dfp64& _Max = Box.m_Max;
	const bool bThick = IsThickBox(_Min, _Max);
	int iNode = 1;
	if (bThick && _pUp)
	{
		bool bInside = true;
		for (int i = 0; i < 3; i++)
			bInside = bInside && _Min.k[i] >= _pUp->m_Box.m_Min.k[i] && _Max.k[i] <= _pUp->m_Box.m_Max.k[i];
		if (bInside)
			iNode = _pUp->m_iSplit;
	}
	const bool bFinite = IsFiniteBox(_Min, _Max);
	_Own.m_iSplit = 1;
	if (bThick)
	{
		iNode = DescendToSplit(Tree, iNode, Box, bFinite);
		_Own.m_iSplit = iNode;
	}
	const CXR_MediumDesc& Air = _Walk.m_FreshAir;
	if (!Tree.m_bUsers && Air.m_User1 == 0)
	{
		// Every leaf's user value is 0, and so is the merged one.
		_User = 0;
		return MediumFlags_r(Tree, iNode, Box, bFinite);
	}
	CMediumMerge Merge{Air.m_MediumFlags, Air.m_CSGPriority, Air.m_User1, -1};
	const int Flags = MergeMediums_r(Tree, iNode, Box, Merge, bFinite);
	_User = Merge.m_User1;
	return Flags;
}

// NavGrid_GetCubeMedium on the walk's tile: the flags, and the medium's user value in
// _User. With a direct query the cube above is _pUp and _Own receives this cube's box
// and split node (DirectQuery).
int CubeMedium(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, const CDirectBox* _pUp, CDirectBox& _Own, int32& _User)
{
	const fp32 UnitsPerCell = _Walk.m_pGrid->UnitsPerCell;
	if (_Walk.m_pDirect)
	{
		// The tracer's corners, moved into the object's space.
		for (int i = 0; i < 3; i++)
		{
			fp64 Lo, Hi;
			CubeCorners(_Walk.m_TileMin[i], UnitsPerCell, _Origin.k[i], _Size, Lo, Hi);
			_Own.m_Box.m_Min.k[i] = Lo - _Walk.m_DirectShift.k[i];
			_Own.m_Box.m_Max.k[i] = Hi - _Walk.m_DirectShift.k[i];
		}
		return DirectQuery(_Walk, _pUp, _Own, _User);
	}
	CVec3Dfp64 lCorners[2];
	for (int i = 0; i < 3; i++)
	{
		CubeCorners(_Walk.m_TileMin[i], UnitsPerCell, _Origin.k[i], _Size, lCorners[0].k[i], lCorners[1].k[i]);
	}
	int Level = 1;
	for (int s = 16; s > _Size && s > 1; s >>= 1)
		Level++;
	_Walk.m_Medium = _Walk.m_FreshAir;
	const int Flags = _Walk.m_pTracer->GetMediumInNestedBox(lCorners, &_Walk.m_Medium, Level);
	_User = _Walk.m_Medium.m_User1;
	return Flags;
}

// The eight sub-cubes of a cube, asked of the tree together. Sub-cube c takes the lower
// (0) or the upper (1) half of the cube along axis i by bit i of c, so its box is one of
// two extents per axis: the set keeps those six extents instead of eight boxes. Per
// sub-cube it keeps its split node, its merge and the flags of the leaves it reached.
struct CCubeSet
{
	fp64 m_lLo[3][2], m_lHi[3][2]; // [axis][half]
	CSetMerge m_lMerge[8];
	int m_lFlags[8];
	int m_lSplit[8];
	unsigned m_Unsplit; // the sub-cubes whose split node is not found yet
	const int8* m_pOrders; // the tree's medium orders
	// Without user values in the tree: the sub-cubes that reached a leaf of each kind
	// (MEDIUMKIND_SOLID, _OPEN, _MARKED), in place of the merges and the flags.
	unsigned m_lKinds[3];

	CBox3Dfp64 Box(int _c) const
	{
		CBox3Dfp64 Box;
		for (int i = 0; i < 3; i++)
		{
			Box.m_Min.k[i] = m_lLo[i][(_c >> i) & 1];
			Box.m_Max.k[i] = m_lHi[i][(_c >> i) & 1];
		}
		return Box;
	}
};

// The sub-cubes (a bit each) that take half k of axis i: g_lCubeHalves[i][k].
const uint8 g_lCubeHalves[3][2] = {{0x55, 0xAA}, {0x33, 0xCC}, {0x0F, 0xF0}};

// MergeMediums_r of every sub-cube in _Active (a bit each) at once, from _iNode. Each node
// applies to each sub-cube's box the side test its own walk applies, and goes on to the
// front with the sub-cubes that reach it, then to the back with those: so each sub-cube
// meets the leaves of its own walk, in the same order, and merges them alike. The node
// where a sub-cube first reaches both sides (or its first leaf) is where its own walk,
// begun here, would split (DescendToSplit): that is its split node.
// A plane of a unit axis normal sees only the sub-cubes' extents along its axis, so its
// test is made once per half of the cube there and handed to the four sub-cubes of that
// half; other planes test each sub-cube's box. Every sub-cube of a set is finite.
// When no medium of the tree has a user value (t_bUsers false), every merged user value
// is 0, so the merges are not followed: only the kinds of the leaves each sub-cube meets.
// Split nodes are kept only when t_bSplits is set: sub-cubes of one cell do not split.
template <bool t_bUsers, bool t_bSplits>
void MergeCubes_r(const CMediumTree& _Tree, int _iNode, unsigned _Active, CCubeSet& _Set)
{
	while (true)
	{
		const CBSP_NodeZdk& Node = _Tree.Node(_iNode);
		if (Node.IsLeaf())
		{
			const int iMedium = Node.m_iMedium;
			// The checked lookup comes first: it raises the range error for a medium the
			// tree does not have, before the tables below are read at that index.
			const CXR_MediumDesc& Leaf = _Tree.Medium(iMedium);
			if constexpr (t_bUsers)
			{
				const int Order = _Set.m_pOrders[iMedium];
				for (unsigned m = _Active; m; m &= m - 1)
				{
					const int c = std::countr_zero(m);
					MergeSetLeaf(Leaf, Order, _Set.m_lMerge[c]);
					_Set.m_lFlags[c] |= Leaf.m_MediumFlags;
				}
			}
			else
			{
				const unsigned Kind = _Tree.m_pMediumKinds[iMedium];
				for (int k = 0; k < 3; k++)
					if ((Kind >> k) & 1)
						_Set.m_lKinds[k] |= _Active;
			}
			if constexpr (t_bSplits)
			{
				for (unsigned m = _Active & _Set.m_Unsplit; m; m &= m - 1)
					_Set.m_lSplit[std::countr_zero(m)] = _iNode;
				_Set.m_Unsplit &= ~_Active;
			}
			return;
		}
		const CPlane3Dfp64& Plane = _Tree.Plane(Node.m_iPlane);
		const int Code = (_Tree.m_pPlaneAxes && unsigned(Node.m_iPlane) < unsigned(_Tree.m_nPlanes)) ? _Tree.m_pPlaneAxes[Node.m_iPlane]
																									 : PlaneAxisCode(Plane);
		unsigned Front = 0, Back = 0;
		if (Code != 3)
		{
			const int Axis = Code & 3;
			for (int k = 0; k < 2; k++)
			{
				const int Side = AxisSideMask(Plane.d, Code, _Set.m_lLo[Axis][k], _Set.m_lHi[Axis][k]);
				if (Side & 1)
					Front |= g_lCubeHalves[Axis][k];
				if (Side & 2)
					Back |= g_lCubeHalves[Axis][k];
			}
			Front &= _Active;
			Back &= _Active;
		}
		else
			for (unsigned m = _Active; m; m &= m - 1)
			{
				const int c = std::countr_zero(m);
				const int Side = Plane.GetBoxPlaneSideMask(_Set.Box(c));
				if (Side & 1)
					Front |= 1u << c;
				if (Side & 2)
					Back |= 1u << c;
			}
		if constexpr (t_bSplits)
		{
			const unsigned Both = Front & Back;
			for (unsigned m = Both & _Set.m_Unsplit; m; m &= m - 1)
				_Set.m_lSplit[std::countr_zero(m)] = _iNode;
			_Set.m_Unsplit &= ~Both;
		}
		const int iBack = Node.m_iBack;
		if (Front)
		{
			if (!Back)
			{
				_iNode = Node.m_iFront;
				continue;
			}
			MergeCubes_r<t_bUsers, t_bSplits>(_Tree, Node.m_iFront, Front, _Set);
		}
		_iNode = iBack;
		_Active = Back;
	}
}

void ClassifyCube(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, const CDirectBox* _pUp);
void ClassifyAnswer(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, int _Flags, int32 _User, const CDirectBox& _Own);
void ClassifySubCubes(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _h, const CDirectBox& _Up);

inline TVector3Int32 SubCube(const TVector3Int32& _Origin, int _h, int _i)
{
	return TVector3Int32(_Origin.x + ((_i & 1) ? _h : 0), _Origin.y + ((_i & 2) ? _h : 0), _Origin.z + ((_i & 4) ? _h : 0));
}

// A cube of solid meeting air or liquid, or of a user value, splits into eight.
inline bool CubeSplits(int _Size, int _Flags, int32 _User)
{
	return _Size > 1 && (_User != 0 || ((_Flags & NAVGRID_SOLIDFLAGS) && (_Flags & (XW_MEDIUM_AIR | XW_MEDIUM_LIQUID))));
}

// The cells of a cube that does not split, from its query's flags and user value.
void FillCube(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, int _Flags, int32 _User)
{
	if (_Flags & NAVGRID_SOLIDFLAGS)
	{
		// Solid is value 0, which the cube's cells already hold: the tile's planes start
		// zeroed and the cubes of the octree do not overlap.
		return;
	}
	CXR_BlockNav_BitPlane* const pPlanes = _Walk.m_pPlanes;
	const int nPlanes = _Walk.m_nPlanes;
	// Only the planes of the value's set bits change: the others hold 0 there.
	const int Value = (_Flags & XW_MEDIUM_NAVGRIDFLAGS) ? (_User & 15) : XR_CELL_FREE;
	if (_Size == 1 && unsigned(_Origin.x | _Origin.y | _Origin.z) < 16u)
	{
		const int n = _Origin.x + (_Origin.y << 4) + (_Origin.z << 8);
		for (int j = 0; j < nPlanes; j++)
			if ((Value >> j) & 1)
				pPlanes[j].m_Bits[n >> 3] = uint8(pPlanes[j].m_Bits[n >> 3] | (1u << (n & 7)));
		return;
	}
	for (int j = 0; j < nPlanes; j++)
		if ((Value >> j) & 1)
			SetCubeBits(_Origin, pPlanes[j], _Size);
}

// FillCube of the sub-cubes in _Free (a bit each, edge _h) of the cube at _Origin, every
// one of them free without a user value: value XR_CELL_FREE, plane 0 alone. A cube of the
// octree lies on a multiple of its edge inside the tile, so the rows along x of the cube
// at one (y, z) are the same bits of each row's two bytes: the two sub-cubes of one
// y half and z half set the bits of their x halves in the same rows, and the rows along
// y of one sub-cube, 2 bytes each, are 2 _h bytes in a run on a multiple of their length.
template <int t_h>
void SetFreeSubCubeBits(uint8* _pBits, const TVector3Int32& _Origin, unsigned _Free)
{
	const uint32 Low = ((1u << t_h) - 1u) << _Origin.x, High = Low << t_h;
	for (int kz = 0; kz < 2; kz++)
		for (int ky = 0; ky < 2; ky++)
		{
			// Sub-cubes 4 kz + 2 ky (lower x half) and 4 kz + 2 ky + 1 (upper).
			const unsigned Pair = (_Free >> (4 * kz + 2 * ky)) & 3u;
			if (!Pair)
				continue;
			const uint64 Row = ((Pair & 1u) ? Low : 0u) | ((Pair & 2u) ? High : 0u);
			uint8* p = _pBits + 2 * (_Origin.y + ky * t_h) + 32 * (_Origin.z + kz * t_h);
			for (int z = 0; z < t_h; z++, p += 32)
			{
				if constexpr (t_h == 1)
				{
					uint16 w;
					memcpy(&w, p, 2);
					w = uint16(w | Row);
					memcpy(p, &w, 2);
				}
				else if constexpr (t_h == 2)
				{
					uint32 w;
					memcpy(&w, p, 4);
					w |= uint32(Row * 0x00010001u);
					memcpy(p, &w, 4);
				}
				else
					for (int i = 0; i < 2 * t_h; i += 8)
					{
						uint64 w;
						memcpy(&w, p + i, 8);
						w |= Row * 0x0001000100010001ull;
						memcpy(p + i, &w, 8);
					}
			}
		}
}

void FillFreeSubCubes(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _h, unsigned _Free)
{
	const int Edge = 2 * _h;
	const bool bOctree = std::endian::native == std::endian::little && (_h == 1 || _h == 2 || _h == 4 || _h == 8) &&
						 unsigned(_Origin.x | _Origin.y | _Origin.z) < 16u && ((_Origin.x | _Origin.y | _Origin.z) & (Edge - 1)) == 0 &&
						 _Origin.x + Edge <= 16 && _Origin.y + Edge <= 16 && _Origin.z + Edge <= 16;
	if (!bOctree || _Walk.m_nPlanes < 1)
	{
		for (unsigned m = _Free; m; m &= m - 1)
			FillCube(_Walk, SubCube(_Origin, _h, std::countr_zero(m)), _h, 0, 0);
		return;
	}
	static_assert(XR_CELL_FREE == 1, "a free cell sets plane 0 alone");
	uint8* const pBits = _Walk.m_pPlanes[0].m_Bits;
	switch (_h)
	{
	case 1: SetFreeSubCubeBits<1>(pBits, _Origin, _Free); break;
	case 2: SetFreeSubCubeBits<2>(pBits, _Origin, _Free); break;
	case 4: SetFreeSubCubeBits<4>(pBits, _Origin, _Free); break;
	default: SetFreeSubCubeBits<8>(pBits, _Origin, _Free); break;
	}
}

// The eight sub-cubes (edge _h) of the cube at _Origin, whose direct query is _Up. When
// every sub-cube's box is thick, finite and inside _Up's box, each one's DirectQuery would
// start at _Up's split node; then one walk from there answers all eight (MergeCubes_r)
// with their queries' flags, user values and split nodes. Otherwise each asks alone.
void ClassifySubCubes(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _h, const CDirectBox& _Up)
{
	CCubeSet Set;
	const fp32 UnitsPerCell = _Walk.m_pGrid->UnitsPerCell;
	// CubeMedium's corners, to the bit, per axis for the lower and the upper half: each
	// sub-cube takes one of the two along each axis. A sub-cube is thick, finite and
	// inside the cube when each of its three axis halves is, so all eight are when all
	// six halves are.
	bool bTogether = IsFiniteBox(_Up.m_Box.m_Min, _Up.m_Box.m_Max);
	const int l = std::countr_zero(unsigned(_h));
	const CAxisExtents* const* const lpExtents = _Walk.m_lpExtents;
	if (lpExtents[0] && bTogether && _h >= 1 && _h <= 8 && (_h & (_h - 1)) == 0 && unsigned(_Origin.x | _Origin.y | _Origin.z) < 16u &&
		((_Origin.x | _Origin.y | _Origin.z) & (2 * _h - 1)) == 0 && lpExtents[0]->m_lbGood[l] && lpExtents[1]->m_lbGood[l] &&
		lpExtents[2]->m_lbGood[l])
	{
		// The extents from the tile's tables, every one thick and finite.
		for (int i = 0; i < 3; i++)
		{
			const int n = CAxisExtents::LevelBase(l) + (_Origin.k[i] >> l);
			for (int k = 0; k < 2; k++)
			{
				const fp64 Lo = lpExtents[i]->m_lLo[n + k], Hi = lpExtents[i]->m_lHi[n + k];
				Set.m_lLo[i][k] = Lo;
				Set.m_lHi[i][k] = Hi;
				bTogether = bTogether && Lo >= _Up.m_Box.m_Min.k[i] && Hi <= _Up.m_Box.m_Max.k[i];
			}
		}
	}
	else
	{
		for (int i = 0; i < 3; i++)
			for (int k = 0; k < 2; k++)
			{
				const int Sub = _Origin.k[i] + (k ? _h : 0);
				fp64 Lo, Hi;
				CubeCorners(_Walk.m_TileMin[i], UnitsPerCell, Sub, _h, Lo, Hi);
				Lo -= _Walk.m_DirectShift.k[i];
				Hi -= _Walk.m_DirectShift.k[i];
				Set.m_lLo[i][k] = Lo;
				Set.m_lHi[i][k] = Hi;
				bTogether = bTogether && (Hi - Lo >= 0.5) && ((Lo - Lo) + (Hi - Hi)) == 0.0 && Lo >= _Up.m_Box.m_Min.k[i] &&
							Hi <= _Up.m_Box.m_Max.k[i];
			}
	}
	if (!bTogether)
	{
		for (int c = 0; c < 8; c++)
			ClassifyCube(_Walk, SubCube(_Origin, _h, c), _h, &_Up);
		return;
	}
	const CMediumTree& Tree = *_Walk.m_pDirect;
	Set.m_Unsplit = 0xFFu;
	// Each sub-cube's cells are its own: filling them in this order leaves the planes as
	// each sub-cube's walk in turn would. The plain free ones are filled together.
	if (!Tree.m_bUsers && _Walk.m_FreshMerge.m_User1 == 0)
	{
		// Every user value is 0: a sub-cube splits when it meets solid and open leaves,
		// is free when it meets neither solid nor marked ones (a marked one's value is
		// then 0), and holds 0 otherwise.
		Set.m_lKinds[0] = Set.m_lKinds[1] = Set.m_lKinds[2] = 0;
		if (_h > 1)
			MergeCubes_r<false, true>(Tree, _Up.m_iSplit, 0xFFu, Set);
		else
			MergeCubes_r<false, false>(Tree, _Up.m_iSplit, 0xFFu, Set);
		const unsigned Solid = Set.m_lKinds[0], Open = Set.m_lKinds[1], Marked = Set.m_lKinds[2];
		for (unsigned m = (_h > 1) ? (Solid & Open) : 0u; m; m &= m - 1)
		{
			const int c = std::countr_zero(m);
			CDirectBox Own;
			Own.m_Box = Set.Box(c);
			Own.m_iSplit = Set.m_lSplit[c];
			ClassifySubCubes(_Walk, SubCube(_Origin, _h, c), _h >> 1, Own);
		}
		const unsigned Free = ~(Solid | Marked) & 0xFFu;
		if (Free)
			FillFreeSubCubes(_Walk, _Origin, _h, Free);
		return;
	}
	for (int c = 0; c < 8; c++)
	{
		Set.m_lMerge[c] = _Walk.m_FreshMerge;
		Set.m_lFlags[c] = 0;
	}
	Set.m_pOrders = Tree.m_pMediumOrders;
	if (_h > 1)
		MergeCubes_r<true, true>(Tree, _Up.m_iSplit, 0xFFu, Set);
	else
		MergeCubes_r<true, false>(Tree, _Up.m_iSplit, 0xFFu, Set);
	unsigned Free = 0;
	for (int c = 0; c < 8; c++)
	{
		const int Flags = Set.m_lFlags[c];
		const int32 User = Set.m_lMerge[c].m_User1;
		if (!CubeSplits(_h, Flags, User))
		{
			if (!(Flags & (int(NAVGRID_SOLIDFLAGS) | XW_MEDIUM_NAVGRIDFLAGS)))
				Free |= 1u << c;
			else
				FillCube(_Walk, SubCube(_Origin, _h, c), _h, Flags, User);
			continue;
		}
		CDirectBox Own;
		Own.m_Box = Set.Box(c);
		Own.m_iSplit = Set.m_lSplit[c];
		ClassifySubCubes(_Walk, SubCube(_Origin, _h, c), _h >> 1, Own);
	}
	if (Free)
		FillFreeSubCubes(_Walk, _Origin, _h, Free);
}

void ClassifyCube(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, const CDirectBox* _pUp)
{
	int32 User = 0;
	CDirectBox Own;
	const int Flags = CubeMedium(_Walk, _Origin, _Size, _pUp, Own, User);
	ClassifyAnswer(_Walk, _Origin, _Size, Flags, User, Own);
}

// The cube's cells from its query's flags and user value; a cube that splits asks its
// eight sub-cubes (_Own is its direct query).
void ClassifyAnswer(CCubeWalk& _Walk, const TVector3Int32& _Origin, int _Size, int _Flags, int32 _User, const CDirectBox& _Own)
{
	if (!CubeSplits(_Size, _Flags, _User))
	{
		FillCube(_Walk, _Origin, _Size, _Flags, _User);
		return;
	}
	const int h = _Size >> 1;
	if (_Walk.m_pDirect)
	{
		ClassifySubCubes(_Walk, _Origin, h, _Own);
		return;
	}
	for (int i = 0; i < 8; i++)
		ClassifyCube(_Walk, SubCube(_Origin, h, i), h, &_Own);
}
} // namespace

namespace
{
// The tracer's query of a bound holding one BSP model object alone is the object's query
// with the corners moved by its placement's translation: then the cubes ask the model's
// tree directly (DirectQuery), without the calls and the medium descriptions passed
// through them. Holds for as long as the tracer's bound and the model stay as they are.
struct CDirectMedium
{
	std::unique_ptr<CMediumTree> m_spTree;
	std::vector<int8> m_lPlaneAxes;
	std::vector<int8> m_lMediumOrders;
	std::vector<uint8> m_lMediumKinds;
	CVec3Dfp64 m_Shift;
};

std::unique_ptr<CDirectMedium> MakeDirectMedium(CZdk_Tracer* _pTracer)
{
	if (!_pTracer || typeid(*_pTracer) != typeid(CZdk_Tracer) || _pTracer->GetNumBoundObjects() != 1)
		return nullptr;
	const int iObj = _pTracer->GetBoundObjects()[0];
	CZdk_TracerObject* pObj = _pTracer->GetObject(iObj);
	if (!pObj || typeid(*pObj) != typeid(CZdk_TracerObject_BSPModel))
		return nullptr;
	CZdk_TracerObject_BSPModel& BSPObj = static_cast<CZdk_TracerObject_BSPModel&>(*pObj);
	if (BSPObj.IsEmpty() || !BSPObj.m_spModel || BSPObj.m_spModel->m_lNodes.Len() < 2)
		return nullptr;
	std::unique_ptr<CDirectMedium> spDirect(new CDirectMedium);
	const CXR_BSP_Model& Model = *BSPObj.m_spModel;
	spDirect->m_lPlaneAxes.resize(size_t(Model.m_lPlanes.Len()));
	for (int i = 0; i < Model.m_lPlanes.Len(); i++)
		spDirect->m_lPlaneAxes[size_t(i)] = PlaneAxisCode(Model.m_lPlanes[i]);
	spDirect->m_spTree.reset(new CMediumTree(*BSPObj.m_spModel));
	spDirect->m_spTree->m_pPlaneAxes = spDirect->m_lPlaneAxes.data();
	spDirect->m_lMediumOrders.resize(size_t(Model.m_lMediums.Len()));
	spDirect->m_lMediumKinds.resize(size_t(Model.m_lMediums.Len()));
	bool bUsers = false;
	for (int i = 0; i < Model.m_lMediums.Len(); i++)
	{
		const CXR_MediumDesc& Medium = Model.m_lMediums[i];
		spDirect->m_lMediumOrders[size_t(i)] = MediumOrder(Medium.m_MediumFlags);
		spDirect->m_lMediumKinds[size_t(i)] = MediumKind(Medium.m_MediumFlags);
		bUsers = bUsers || Medium.m_User1 != 0;
	}
	spDirect->m_spTree->m_pMediumOrders = spDirect->m_lMediumOrders.data();
	spDirect->m_spTree->m_pMediumKinds = spDirect->m_lMediumKinds.data();
	spDirect->m_spTree->m_bUsers = bUsers;
	const CMat4Dfp64& Placement = _pTracer->GetPlacement(iObj);
	spDirect->m_Shift = CVec3Dfp64(Placement.k[3][0], Placement.k[3][1], Placement.k[3][2]);
	return spDirect;
}

// The tile's own query of the first pass (the tracer's GetMediumInNestedBox of the tile's
// bound at level 0) asked of the tree directly: the flags; _Own receives the box and its
// split node, from which the walks of boxes inside it may start (DirectQuery).
int DirectTileQuery(const CDirectMedium& _Direct, const CBox3Dfp64& _Bound, CDirectBox& _Own)
{
	const CMediumTree& Tree = *_Direct.m_spTree;
	_Own.m_Box.m_Min = _Bound.m_Min - _Direct.m_Shift;
	_Own.m_Box.m_Max = _Bound.m_Max - _Direct.m_Shift;
	const CVec3Dfp64& Min = _Own.m_Box.m_Min;
	const CVec3Dfp64& Max = _Own.m_Box.m_Max;
	const bool bFinite = IsFiniteBox(Min, Max);
	_Own.m_iSplit = 1;
	if (IsThickBox(Min, Max))
		_Own.m_iSplit = DescendToSplit(Tree, 1, _Own.m_Box, bFinite);
	return MediumFlags_r(Tree, _Own.m_iSplit, _Own.m_Box, bFinite);
}

// NavGrid_ClassifyCube_r, with the direct queries when _pDirect is given; then _pUp, when
// given, is the direct query of a box holding the cube (DirectTileQuery's).
// _pExtents, when given, keeps the sub-cube extents of the tiles asked before (CAxisExtents):
// per axis, NUM_EXTENTS of them, those of a tile position c along that axis at c modulo
// NUM_EXTENTS.
void ClassifyTileCube(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes,
	const TVector3Int32& _Tile, const TVector3Int32& _Origin, int _Size, const CDirectMedium* _pDirect, const CDirectBox* _pUp,
	CAxisExtents* _pExtents)
{
	CCubeWalk Walk;
	Walk.m_pTracer = _pTracer;
	Walk.m_pGrid = _pGrid;
	Walk.m_pPlanes = _pPlanes;
	Walk.m_nPlanes = _nPlanes;
	for (int i = 0; i < 3; i++)
		Walk.m_TileMin[i] = _pGrid->Origin.k[i] + fp32(_Tile.k[i]) * _pGrid->UnitsPerTile;
	Walk.m_FreshAir.SetAir();
	Walk.m_FreshMerge = CSetMerge{MediumOrder(Walk.m_FreshAir.m_MediumFlags), Walk.m_FreshAir.m_CSGPriority, Walk.m_FreshAir.m_User1};
	if (_pDirect)
	{
		Walk.m_pDirect = _pDirect->m_spTree.get();
		Walk.m_DirectShift = _pDirect->m_Shift;
		if (_pExtents)
			for (int i = 0; i < 3; i++)
			{
				CAxisExtents& Extents = _pExtents[i * NUM_EXTENTS + (_Tile.k[i] & (NUM_EXTENTS - 1))];
				Extents.Update(Walk.m_TileMin[i], _pGrid->UnitsPerCell, Walk.m_DirectShift.k[i]);
				Walk.m_lpExtents[i] = &Extents;
			}
	}
	ClassifyCube(Walk, _Origin, _Size, _pDirect ? _pUp : nullptr);
}
} // namespace

void CXR_BSP_Model::NavGrid_ClassifyCube_r(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes,
	int _nPlanes, const TVector3Int32& _Tile, const TVector3Int32& _Origin, int _Size)
{
	const std::unique_ptr<CDirectMedium> spDirect = MakeDirectMedium(_pTracer);
	CAxisExtents lExtents[3 * NUM_EXTENTS];
	ClassifyTileCube(_pTracer, _pGrid, _pPlanes, _nPlanes, _Tile, _Origin, _Size, spDirect.get(), nullptr, lExtents);
}

// ---------------------------------------------------------------------------------
// Pass 1: curved surfaces
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::NavGrid_AddSplineBrushes(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, const TVector3Int32& _Tile)
{
	const CBox3Dfp32 TileBox = _pGrid->GetTileBound(_Tile);
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		const CSplineBrush* pBrush = m_lspSplineBrushes[b];
		if (pBrush && TileBox.IsOverlapping(pBrush->m_BoundBox))
			NavGrid_AddSplineBrush(_pGrid, *pBrush, _pPlanes, _nPlanes, TileBox);
	}
}

void CXR_BSP_Model::NavGrid_AddSplineBrush(CXR_BlockNav_GridBuilder* _pGrid, const CSplineBrush& _Brush, CXR_BlockNav_BitPlane* _pPlanes,
	int _nPlanes, const CBox3Dfp32& _TileBox)
{
	TList_Vector<uint32> liQuads;
	for (int f = 0; f < _Brush.m_lFaces.Len(); f++)
	{
		const CSplineBrush_Face& Face = _Brush.m_lFaces[f];
		if (!_TileBox.IsOverlapping(Face.m_Bound))
			continue;
		// The quads of the face's bound tree, ns x nt of them; the list holds every one
		// of them, however many the box touches.
		const int ns = 1 << (Face.m_BoundLevels & 15), nt = 1 << (Face.m_BoundLevels >> 4);
		liQuads.SetLen(ns * nt);
		const int nQuads = _Brush.EnumBoundNodes(f, _TileBox, liQuads.GetBasePtr());
		const fp32 ds = 1.0f / fp32(ns), dt = 1.0f / fp32(nt);
		for (int q = 0; q < nQuads; q++)
		{
			const int i = int(liQuads[q] & 0x7FFF), j = int(liQuads[q] >> 16);
			const fp32 s0 = fp32(i) / fp32(ns), t0 = fp32(j) / fp32(nt);
			const CVec3Dfp32 A = _Brush.Face_EvalXYZ(f, s0, t0);
			const CVec3Dfp32 B = _Brush.Face_EvalXYZ(f, s0 + ds, t0);
			const CVec3Dfp32 C = _Brush.Face_EvalXYZ(f, s0 + ds, t0 + dt);
			const CVec3Dfp32 D = _Brush.Face_EvalXYZ(f, s0, t0 + dt);
			NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, C, B, A, 0);
			NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, D, C, A, 0);
		}
	}
}

void CXR_BSP_Model::NavGrid_AddTriangle_r(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes,
	const CBox3Dfp32& _TileBox, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2, int _Value)
{
	// Only corners inside the tile are marked, and every piece of the triangle lies in
	// its box: a triangle whose box misses the tile marks nothing, and is not split.
	for (int i = 0; i < 3; i++)
	{
		const fp32 Lo = std::min(_p0.k[i], std::min(_p1.k[i], _p2.k[i]));
		const fp32 Hi = std::max(_p0.k[i], std::max(_p1.k[i], _p2.k[i]));
		if (!std::isfinite(Lo) || !std::isfinite(Hi) || Hi < _TileBox.m_Min.k[i] || Lo > _TileBox.m_Max.k[i])
			return;
	}
	const fp32 l01 = _p0.DistanceSqr(_p1), l12 = _p1.DistanceSqr(_p2), l20 = _p2.DistanceSqr(_p0);
	const fp32 Longest = std::sqrt(std::max(l01, std::max(l12, l20)));
	if (Longest <= _pGrid->UnitsPerCell)
	{
		NavGrid_MarkPoint(_pGrid, _pPlanes, _nPlanes, _TileBox, _p0, _Value);
		NavGrid_MarkPoint(_pGrid, _pPlanes, _nPlanes, _TileBox, _p1, _Value);
		NavGrid_MarkPoint(_pGrid, _pPlanes, _nPlanes, _TileBox, _p2, _Value);
		return;
	}
	const CVec3Dfp32 m01 = (_p0 + _p1) * 0.5f, m12 = (_p1 + _p2) * 0.5f, m20 = (_p2 + _p0) * 0.5f;
	NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, _p0, m01, m20, _Value);
	NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, m01, _p1, m12, _Value);
	NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, m20, m12, _p2, _Value);
	NavGrid_AddTriangle_r(_pGrid, _pPlanes, _nPlanes, _TileBox, m01, m12, m20, _Value);
}

void CXR_BSP_Model::NavGrid_MarkPoint(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes,
	const CBox3Dfp32& _TileBox, const CVec3Dfp32& _p, int _Value)
{
	TVector3Int32 Cell;
	for (int i = 0; i < 3; i++)
	{
		if (!(_p.k[i] >= _TileBox.m_Min.k[i] && _p.k[i] <= _TileBox.m_Max.k[i]))
			return;
		const int c = M_TruncBiasToInt((_p.k[i] - _TileBox.m_Min.k[i]) * _pGrid->CellsPerUnit);
		Cell.k[i] = (c > 15) ? 15 : (c < 0 ? 0 : c);
	}
	NavGrid_SetCellValue(Cell, _pPlanes, _nPlanes, _Value);
}

// ---------------------------------------------------------------------------------
// Pass 2: ground
// ---------------------------------------------------------------------------------
namespace
{
// The vertical trace of a ground cell: from the centre of the cell above down to the
// centre of the cell below.
void GroundTraceEnds(const CXR_BlockNav_GridBuilder& _Grid, const TVector3Int32& _Cell, CVec3Dfp64& _p0, CVec3Dfp64& _p1)
{
	const fp64 u = _Grid.UnitsPerCell;
	// GetCellPosition, worked out in place.
	const CVec3Dfp32 Pos(fp32(_Cell.x) * _Grid.UnitsPerCell, fp32(_Cell.y) * _Grid.UnitsPerCell, fp32(_Cell.z) * _Grid.UnitsPerCell);
	CVec3Dfp64 p;
	for (int i = 0; i < 3; i++)
		p.k[i] = fp64(_Grid.Origin.k[i]) + fp64(Pos.k[i]);
	p.x += u * 0.5;
	p.y += u * 0.5;
	_p0 = CVec3Dfp64(p.x, p.y, p.z + 1.5 * u);
	_p1 = CVec3Dfp64(p.x, p.y, p.z - 0.5 * u);
}

// The traces of a tile lie in its box grown by a cell below and two above.
CBox3Dfp64 GroundTraceBox(const CXR_BlockNav_GridBuilder& _Grid, const TVector3Int32& _Tile)
{
	const fp64 u = _Grid.UnitsPerCell;
	CBox3Dfp64 Box;
	for (int i = 0; i < 3; i++)
	{
		Box.m_Min.k[i] = fp64(_Grid.Origin.k[i] + fp32(_Tile.k[i]) * _Grid.UnitsPerTile);
		Box.m_Max.k[i] = fp64(_Grid.Origin.k[i] + fp32(_Tile.k[i] + 1) * _Grid.UnitsPerTile);
	}
	Box.m_Min.z -= u;
	Box.m_Max.z += 2.0 * u;
	return Box;
}

// The ground under a trace from _p0 is slippery: the trace met nothing, or a face whose
// normal leans further from up than the slope limit.
bool GroundIsSlippery(int _Free, const CCollisionInfo& _Info, const CVec3Dfp64& _p0)
{
	if (_Free)
		return true;
	if (!_Info.m_bIsValid)
	{
		LogToSystemLog(CStr("Slippery, Invalid CInfo. ") + _p0.GetString());
		return true;
	}
	CVec3Dfp64 n(_Info.m_Plane.n.x, _Info.m_Plane.n.y, _Info.m_Plane.n.z);
	const fp64 Len = n.Length();
	if (Len > 0.0)
		n = n * (1.0 / Len);
	if (std::fabs(n.z) < 0.001)
		return false;
	return n.z < g_NavGridSlopeLimit;
}
} // namespace

bool CXR_BSP_Model::NavGrid_IsSlippery(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, const TVector3Int32& _Cell)
{
	CVec3Dfp64 p0, p1;
	GroundTraceEnds(*_pGrid, _Cell, p0, p1);
	const CBox3Dfp64 Box = GroundTraceBox(*_pGrid, TVector3Int32(_Cell.x >> 4, _Cell.y >> 4, _Cell.z >> 4));
	CCollisionInfo Info;
	const int Free = _pTracer->TraceLine_BoundedInBox(p0, p1, NAVGRID_SOLIDFLAGS, &Info, Box);
	return GroundIsSlippery(Free, Info, p0);
}

// ---------------------------------------------------------------------------------
// Pass 3: traversability
// ---------------------------------------------------------------------------------
bool CXR_BSP_Model::NavGrid_IsTraversable(CXR_BlockNav_GridBuilder* _pPass2, CXR_BlockNav_GridBuilder* _pPass3,
	const uint8* _pTileValues, const TVector3Int32& _Cell, int _x, int _y, int _z, int _Value)
{
	if (_Value == 0)
		return false;
	const int n = _x + (_y << 4) + (_z << 8);
	const int L = (_x >= 1) ? _pTileValues[n - 1] : _pPass3->GetCellValue(TVector3Int32(_Cell.x - 1, _Cell.y, _Cell.z));
	if (!Admits(L))
		return false;
	const int K = (_y >= 1) ? _pTileValues[n - 16] : _pPass3->GetCellValue(TVector3Int32(_Cell.x, _Cell.y - 1, _Cell.z));
	if (!Admits(K))
		return false;
	const int U = (_z < 15) ? _pTileValues[n + 256] : _pPass3->GetCellValue(TVector3Int32(_Cell.x, _Cell.y, _Cell.z + 1));
	if (!Admits(U))
		return false;

	// The part of the 3 x 3 x 4 block the neighbours' clearance does not already vouch
	// for. Cells inside this tile are read from the tile's values, which hold the pass-2
	// values apart from bit 1, which Admits does not look at.
	const int dx0 = (L & XR_CELL_TRAVERSABLE) ? 1 : -1;
	const int dy0 = (K & XR_CELL_TRAVERSABLE) ? 1 : -1;
	const int dz1 = (U & XR_CELL_TRAVERSABLE) ? 0 : 3;
	for (int dz = 0; dz <= dz1; dz++)
		for (int dy = dy0; dy <= 1; dy++)
			for (int dx = dx0; dx <= 1; dx++)
			{
				const int x = _x + dx, y = _y + dy, z = _z + dz;
				const int v = (unsigned(x) < 16u && unsigned(y) < 16u && unsigned(z) < 16u)
								  ? _pTileValues[x + (y << 4) + (z << 8)]
								  : _pPass2->GetCellValue(TVector3Int32(_Cell.x + dx, _Cell.y + dy, _Cell.z + dz));
				if (!Admits(v))
					return false;
			}
	return true;
}

// ---------------------------------------------------------------------------------
// Passes 2 and 3, a tile at a time
// ---------------------------------------------------------------------------------
namespace
{
// Pass 2 on one tile: _pPlanes receives the tile's pass-1 planes with bit 2 set on the
// solid cells under free ones whose ground is slippery; answers the number of planes
// written, past which the tile's planes are zeros. The candidates come from whole rows
// of plane 0; they are traced in the order of the cells, x outermost, then y, then z
// from the top down.
// The ground traces of a tile, gathered to go to the tracer together.
struct CGroundBatch
{
	enum
	{
		SIZE = 128
	};
	uint16 m_liCells[SIZE]; // x + 16 y + 256 z
	CVec3Dfp64 m_lp0[SIZE], m_lp1[SIZE];
	CCollisionInfo m_lInfos[SIZE];
	uint8 m_lFree[SIZE];
	const CCollisionInfo m_Fresh; // each trace starts from a new record
};

int NavGrid_GroundTile(CXR_BSP_Model& _Model, CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder& _Pass1, const TVector3Int32& _Tile,
	CXR_BlockNav_BitPlane* _pPlanes, CGroundBatch& _Batch)
{
	const TVector3Int32 c0(_Tile.x << 4, _Tile.y << 4, _Tile.z << 4);
	CNavTilePlanes Self, Above;
	Self.Set(_Pass1, _Tile);
	int nPlanes = Self.Copy(_pPlanes);
	// Over the top row: the bottom row of the tile above, or at the top of the grid the
	// top row itself, as a clamped lookup reads it.
	int tzAbove, lzAbove;
	ClampSplit(c0.z + 16, _Pass1.CellGridDim.z, tzAbove, lzAbove);
	Above.Set(_Pass1, TVector3Int32(_Tile.x, _Tile.y, tzAbove));

	// Every cell free: no candidates. No cell free: candidates only in the top row,
	// under the free cells above.
	if (Self.m_bAllFree)
		return nPlanes;
	const int zLow = Self.m_bNoFree ? 15 : 0;
	uint16 lColumns[16][16]; // [y][x]: the column's solid cells under free ones, bit z
	memset(lColumns, 0, sizeof(lColumns));
	uint32 Any = 0;
	for (int y = 0; y < 16; y++)
	{
		uint32 Upper = PlaneRow(Above.m_lpPlanes[0], y, lzAbove);
		for (int z = 15; z >= zLow; z--)
		{
			const uint32 Free = PlaneRow(Self.m_lpPlanes[0], y, z);
			uint32 Candidates = ~Free & Upper & 0xFFFF;
			Upper = Free;
			Any |= Candidates;
			for (; Candidates; Candidates &= Candidates - 1)
				lColumns[y][__builtin_ctz(Candidates)] |= uint16(1u << z);
		}
	}
	if (!Any)
		return nPlanes;
	// The traces see the objects of the tile's bound. They go to the tracer a batch at a
	// time, in the order of the cells, and are judged in that order.
	CTracerBoundScope BoundScope(_pTracer);
	BoundScope.Push(_Pass1.GetTileBound(_Tile));
	const CBox3Dfp64 Box = GroundTraceBox(_Pass1, _Tile);
	uint16* const liCells = _Batch.m_liCells;
	CVec3Dfp64* const lp0 = _Batch.m_lp0;
	CVec3Dfp64* const lp1 = _Batch.m_lp1;
	CCollisionInfo* const lInfos = _Batch.m_lInfos;
	uint8* const lFree = _Batch.m_lFree;
	int nBatch = 0;
	auto Judge = [&]() {
		try
		{
			_pTracer->TraceLines_BoundedInBox(nBatch, lp0, lp1, NAVGRID_SOLIDFLAGS, lInfos, Box, lFree);
		}
		catch (...)
		{
			// Trace the batch again one by one, so that its log lines come as far as
			// the failing trace and its error leaves from there.
			for (int k = 0; k < nBatch; k++)
			{
				const int n = liCells[k];
				_Model.NavGrid_IsSlippery(_pTracer, &_Pass1, TVector3Int32(c0.x + (n & 15), c0.y + ((n >> 4) & 15), c0.z + (n >> 8)));
			}
			throw;
		}
		for (int k = 0; k < nBatch; k++)
			if (GroundIsSlippery(lFree[k], lInfos[k], lp0[k]))
			{
				if (nPlanes < 3)
				{
					_pPlanes[2].Fill(0);
					nPlanes = 3;
				}
				const int n = liCells[k];
				_pPlanes[2].SetBit(n & 15, (n >> 4) & 15, n >> 8, 1);
			}
		nBatch = 0;
	};
	for (int x = 0; x < 16; x++)
		for (int y = 0; y < 16; y++)
			for (uint32 Column = lColumns[y][x]; Column;)
			{
				const int z = 31 - __builtin_clz(Column);
				Column &= ~(1u << z);
				GroundTraceEnds(_Pass1, TVector3Int32(c0.x + x, c0.y + y, c0.z + z), lp0[nBatch], lp1[nBatch]);
				lInfos[nBatch] = _Batch.m_Fresh;
				liCells[nBatch++] = uint16(x + (y << 4) + (z << 8));
				if (nBatch == CGroundBatch::SIZE)
					Judge();
			}
	if (nBatch)
		Judge();
	BoundScope.Pop();
	return nPlanes;
}

// Pass 3 on one tile, when no cell carries a traversable bit of its own
// (HasPresetTraversable): then a neighbour's traversable bit means that its body's
// block admits everywhere, and a free cell is traversable exactly when its own block
// (the 3 x 3 cells around it, from it up to 3 above) admits everywhere, and its left,
// back and upper neighbours lie in tiles this pass has decided: a neighbour in a tile
// not yet decided, or clamped into this tile at the border of the grid, reads 0 from
// the pass's grid. _pPlanes receives the tile's pass-2 planes with bit 1 added; answers
// the number of planes written, past which the tile's planes are zeros.
int NavGrid_TraversableTile(CXR_BlockNav_GridBuilder& _Pass2, const CXR_BlockNav_TileBox& _Domain, const TVector3Int32& _Tile,
	CXR_BlockNav_BitPlane* _pPlanes)
{
	const TVector3Int32& Dim = _Pass2.CellGridDim;
	const TVector3Int32 c0(_Tile.x << 4, _Tile.y << 4, _Tile.z << 4);
	// The tiles the blocks reach, [y][x][z]: back, own and front; left, own and right;
	// own and upper. Each halo is one cell of a neighbour, or the border cell of this
	// tile where the grid ends.
	int ltx[3], lhx[3], lty[3], lhy[3], tzUp, lzUp;
	ClampSplit(c0.x - 1, Dim.x, ltx[0], lhx[0]);
	ClampSplit(c0.x + 16, Dim.x, ltx[2], lhx[2]);
	ClampSplit(c0.y - 1, Dim.y, lty[0], lhy[0]);
	ClampSplit(c0.y + 16, Dim.y, lty[2], lhy[2]);
	ClampSplit(c0.z + 16, Dim.z, tzUp, lzUp);
	ltx[1] = _Tile.x;
	lty[1] = _Tile.y;
	const bool bTopClamped = (tzUp == _Tile.z);
	CNavTilePlanes lTiles[3][3][2];
	// A tile without free cells gains no traversable cell: its planes go on as they are.
	lTiles[1][1][0].Set(_Pass2, _Tile);
	if (lTiles[1][1][0].m_bNoFree)
		return lTiles[1][1][0].Copy(_pPlanes);
	for (int i = 0; i < 3; i++)
		for (int k = 0; k < 3; k++)
		{
			lTiles[i][k][0].Set(_Pass2, TVector3Int32(ltx[k], lty[i], _Tile.z));
			lTiles[i][k][1].Set(_Pass2, TVector3Int32(ltx[k], lty[i], tzUp));
		}

	const bool bLeft = _Tile.x > _Domain.m_Min.x, bBack = _Tile.y > _Domain.m_Min.y, bUp = _Tile.z < _Domain.m_Max.z;
	if constexpr (std::endian::native == std::endian::little)
	{
		// Four rows at a time, y 4 g to 4 g + 3 at one z: a row is a 16-bit lane of a
		// word, as the rows lie in a plane (8 bytes from 2 y + 32 z). The lanes only meet
		// in the shifts along x, whose carries across lanes are masked off and replaced
		// by the halo cells.
		const uint64 Lane0 = 0x0001000100010001ull, Lane15 = Lane0 << 15;
		auto Load = [](const void* _p) {
			uint64 w;
			memcpy(&w, _p, 8);
			return w;
		};
		// Rows of the window, y from -1 to 16 (index y + 1) and z from 0 to 18: the cells
		// whose row neighbours along x admit as well as they do.
		uint16 lH[19][18];
		for (int wz = 0; wz < 19; wz++)
		{
			const int zi = (wz < 16) ? 0 : 1;
			const int lz = (wz < 16) ? wz : (bTopClamped ? 15 : wz - 16);
			const CNavTilePlanes& Own = lTiles[1][1][zi];
			const CNavTilePlanes& Left = lTiles[1][0][zi];
			const CNavTilePlanes& Right = lTiles[1][2][zi];
			for (int g = 0; g < 4; g++)
			{
				const int i = (lz << 5) + (g << 3);
				const uint64 Mid = Load(Own.m_lpPlanes[0] + i) & ~Load(Own.m_lpPlanes[3] + i);
				const uint64 l = ((Load(Left.m_lpPlanes[0] + i) & ~Load(Left.m_lpPlanes[3] + i)) >> lhx[0]) & Lane0;
				const uint64 r = ((Load(Right.m_lpPlanes[0] + i) & ~Load(Right.m_lpPlanes[3] + i)) >> lhx[2]) & Lane0;
				const uint64 H = Mid & (((Mid >> 1) & ~Lane15) | (r << 15)) & (((Mid << 1) & ~Lane0) | l);
				memcpy(&lH[wz][1 + 4 * g], &H, 8);
			}
			// The back and front halo rows.
			for (int e = 0; e < 2; e++)
			{
				const int yi = e ? 2 : 0, ly = lhy[yi];
				const uint32 Mid = lTiles[yi][1][zi].AdmitRow(ly, lz);
				const uint32 l = (lTiles[yi][0][zi].AdmitRow(ly, lz) >> lhx[0]) & 1;
				const uint32 r = (lTiles[yi][2][zi].AdmitRow(ly, lz) >> lhx[2]) & 1;
				const uint32 A = l | (Mid << 1) | (r << 17);
				lH[wz][e ? 17 : 0] = uint16(A & (A >> 1) & (A >> 2));
			}
		}
		// The 3 x 3 across, then 4 up.
		uint16 lV[19][16];
		for (int wz = 0; wz < 19; wz++)
			for (int g = 0; g < 16; g += 4)
			{
				const uint64 V = Load(&lH[wz][g]) & Load(&lH[wz][g + 1]) & Load(&lH[wz][g + 2]);
				memcpy(&lV[wz][g], &V, 8);
			}
		const int nPlanes = lTiles[1][1][0].Copy(_pPlanes);
		uint8* pTraversable = _pPlanes[1].m_Bits;
		const uint64 Keep = bLeft ? ~uint64(0) : ~Lane0;
		for (int z = 0; z < 16; z++)
		{
			if (z == 15 && !bUp)
				break;
			for (int g = 0; g < 16; g += 4)
			{
				uint64 Row = Load(&lV[z][g]) & Load(&lV[z + 1][g]) & Load(&lV[z + 2][g]) & Load(&lV[z + 3][g]) & Keep;
				if (g == 0 && !bBack)
					Row &= ~uint64(0xFFFF);
				uint8* p = pTraversable + (z << 5) + (g << 1);
				const uint64 w = Load(p) | Row;
				memcpy(p, &w, 8);
			}
		}
		return nPlanes;
	}

	// Rows of the window, y from -1 to 16 and z from 0 to 18: the cells whose row
	// neighbours along x admit as well as they do.
	uint32 lH[19][18];
	{
		// The rows of the tile's own 16 x 16 (y, z): the own rows with the halo cells of
		// the same rows of the left and right tiles, a row a 16-bit word of each plane.
		const uint8* const pOwn0 = lTiles[1][1][0].m_lpPlanes[0];
		const uint8* const pOwn3 = lTiles[1][1][0].m_lpPlanes[3];
		const uint8* const pLeft0 = lTiles[1][0][0].m_lpPlanes[0];
		const uint8* const pLeft3 = lTiles[1][0][0].m_lpPlanes[3];
		const uint8* const pRight0 = lTiles[1][2][0].m_lpPlanes[0];
		const uint8* const pRight3 = lTiles[1][2][0].m_lpPlanes[3];
		const int hxl = lhx[0], hxr = lhx[2];
		for (int wz = 0; wz < 16; wz++)
			for (int y = 0; y < 16; y++)
			{
				const int i = (y << 1) + (wz << 5);
				const uint32 Mid = PlaneRow(pOwn0, i) & ~PlaneRow(pOwn3, i) & 0xFFFF;
				const uint32 Left = ((PlaneRow(pLeft0, i) & ~PlaneRow(pLeft3, i)) >> hxl) & 1;
				const uint32 Right = ((PlaneRow(pRight0, i) & ~PlaneRow(pRight3, i)) >> hxr) & 1;
				const uint32 A = Left | (Mid << 1) | (Right << 17);
				lH[wz][y + 1] = A & (A >> 1) & (A >> 2) & 0xFFFF;
			}
	}
	// The other rows: the back and front halo rows, and the three rows over the tile.
	auto HaloRow = [&](int _wz, int _wy) {
		const int zi = (_wz < 16) ? 0 : 1;
		const int lz = (_wz < 16) ? _wz : (bTopClamped ? 15 : _wz - 16);
		const int yi = (_wy == 0) ? 0 : ((_wy == 17) ? 2 : 1);
		const int ly = (_wy == 0) ? lhy[0] : ((_wy == 17) ? lhy[2] : _wy - 1);
		const uint32 Mid = lTiles[yi][1][zi].AdmitRow(ly, lz);
		const uint32 Left = (lTiles[yi][0][zi].AdmitRow(ly, lz) >> lhx[0]) & 1;
		const uint32 Right = (lTiles[yi][2][zi].AdmitRow(ly, lz) >> lhx[2]) & 1;
		const uint32 A = Left | (Mid << 1) | (Right << 17);
		lH[_wz][_wy] = A & (A >> 1) & (A >> 2) & 0xFFFF;
	};
	for (int wz = 0; wz < 16; wz++)
	{
		HaloRow(wz, 0);
		HaloRow(wz, 17);
	}
	for (int wz = 16; wz < 19; wz++)
		for (int wy = 0; wy < 18; wy++)
			HaloRow(wz, wy);
	// The 3 x 3 across, then 4 up.
	uint32 lV[19][16];
	for (int wz = 0; wz < 19; wz++)
		for (int y = 0; y < 16; y++)
			lV[wz][y] = lH[wz][y] & lH[wz][y + 1] & lH[wz][y + 2];

	const int nPlanes = lTiles[1][1][0].Copy(_pPlanes);
	uint8* pTraversable = _pPlanes[1].m_Bits;
	for (int z = 0; z < 16; z++)
	{
		if (z == 15 && !bUp)
			break;
		for (int y = (bBack ? 0 : 1); y < 16; y++)
		{
			uint32 Row = lV[z][y] & lV[z + 1][y] & lV[z + 2][y] & lV[z + 3][y];
			if (!bLeft)
				Row &= ~1u;
			const int i = (y << 1) + (z << 5);
			pTraversable[i] = uint8(pTraversable[i] | Row);
			pTraversable[i + 1] = uint8(pTraversable[i + 1] | (Row >> 8));
		}
	}
	return nPlanes;
}
} // namespace

// ---------------------------------------------------------------------------------
// The build
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::BuildNavGrid(TPtr<CXR_BlockNav_GridBuilder>& _spGrid, CZdk_Tracer* _pTracer, TPtr<CXR_BlockNav_GridBuilder> _spPass1)
{
	MSCOPE(CXR_BSP_Model::BuildNavGrid, XR_BLOCKNAV);
	if (!_pTracer)
		ThrowError("BuildNavGrid", "No tracer was given: create one holding the world model first.");
	if (!_spPass1)
		ThrowError("BuildNavGrid", "No grid builder was given: create one from the model's bound first.");

	// Start: the model's bound and the tiles it covers.
	CBox3Dfp32 Bound;
	for (int i = 0; i < 3; i++)
	{
		Bound.m_Min.k[i] = fp32(m_BoundBox.m_Min.k[i]);
		Bound.m_Max.k[i] = fp32(m_BoundBox.m_Max.k[i]);
	}
	LogToSystemLog(CStr("    Model Bound: ") + Bound.GetString());
	CXR_BlockNav_GridBuilder& Pass1 = *_spPass1;
	const CXR_BlockNav_TileBox Domain = Pass1.GetTileRange(Bound);
	const TVector3Int32 tMin = Domain.m_Min, tMax = Domain.m_Max;
	LogToSystemLog(CStr("    Tile domain: %d-%d, %d-%d, %d-%d", tMin.x, tMax.x, tMin.y, tMax.y, tMin.z, tMax.z));

	CXR_BlockNav_BitPlane lPlanes[NAVGRID_PLANES];
	uint8 lValues[4096]; // passes 2 and 3: the tile's values, a byte a cell

	// Pass 1: solid and free cells from the mediums; tiles of one kind stay uniform.
	LogToSystemLog("(NavGrid) Building grid.");
	const std::unique_ptr<CDirectMedium> spDirect = MakeDirectMedium(_pTracer);
	CAxisExtents lExtents[3 * NUM_EXTENTS];
	int nOne = 0, nZero = 0, nOther = 0;
	for (int x = tMin.x; x <= tMax.x; x++)
	{
		for (int y = tMin.y; y <= tMax.y; y++)
			for (int z = tMin.z; z <= tMax.z; z++)
			{
				const TVector3Int32 t(x, y, z);
				const CBox3Dfp64 Box = ToDouble(Pass1.GetTileBound(t));
				CDirectBox TileQuery;
				int Flags;
				if (spDirect)
					Flags = DirectTileQuery(*spDirect, Box, TileQuery);
				else
				{
					const CVec3Dfp64 lCorners[2] = {Box.m_Min, Box.m_Max};
					CXR_MediumDesc Medium;
					Medium.SetAir();
					Flags = _pTracer->GetMediumInNestedBox(lCorners, &Medium, 0);
				}
				if (Flags & (XW_MEDIUM_AIR | XW_MEDIUM_NAVGRIDFLAGS))
				{
					ZeroPlanes(lPlanes, NAVGRID_PASS1PLANES);
					ClassifyTileCube(_pTracer, &Pass1, lPlanes, NAVGRID_PASS1PLANES, t, TVector3Int32(0, 0, 0), 16, spDirect.get(), &TileQuery,
						lExtents);
					NavGrid_AddSplineBrushes(&Pass1, lPlanes, NAVGRID_PASS1PLANES, t);
					Pass1.SetTile(t, lPlanes, NAVGRID_PASS1PLANES);
					nOther++;
				}
				else if (Flags & XW_MEDIUM_LIQUID)
				{
					Pass1.SetTileIndex(t, 1);
					nOne++;
				}
				else
				{
					Pass1.SetTileIndex(t, 0);
					nZero++;
				}
			}
		MRTC_SetProgress(fp32(x - tMin.x) / fp32(tMax.x - tMin.x + 1));
	}
	const CStr TileCount = CStr("    Tile count:  One %d, Zero %d, Other %d", nOne, nZero, nOther);
	LogToSystemLog(TileCount);
	LogBuilderStats(Pass1);

	// Pass 2: slippery ground under free cells.
	LogToSystemLog("(NavGrid) Examining ground cells.");
	TPtr<CXR_BlockNav_GridBuilder> spPass2 = NewBuilder();
	CXR_BlockNav_GridBuilder& Pass2 = *spPass2;
	Pass2.Create_2(Pass1);
	std::unique_ptr<CGroundBatch> spBatch;
	try
	{
		spBatch.reset(new CGroundBatch);
	}
	catch (const std::bad_alloc&)
	{
		ThrowMemError_static("BuildNavGrid");
	}
	for (int x = tMin.x; x <= tMax.x; x++)
	{
		for (int y = tMin.y; y <= tMax.y; y++)
			for (int z = tMin.z; z <= tMax.z; z++)
			{
				const TVector3Int32 t(x, y, z);
				Pass2.SetTile(t, lPlanes, NavGrid_GroundTile(*this, _pTracer, Pass1, t, lPlanes, *spBatch));
			}
		MRTC_SetProgress(fp32(x - tMin.x) / fp32(tMax.x - tMin.x + 1));
	}
	LogToSystemLog(TileCount);
	LogBuilderStats(Pass2);
	_spPass1 = nullptr;

	// Pass 3: traversable cells, from the top down.
	LogToSystemLog("(NavGrid) Check traversability.");
	TPtr<CXR_BlockNav_GridBuilder> spPass3 = NewBuilder();
	CXR_BlockNav_GridBuilder& Pass3 = *spPass3;
	Pass3.Create_2(Pass2);
	const bool bCellByCell = HasPresetTraversable(Pass2);
	for (int z = tMax.z; z >= tMin.z; z--)
	{
		for (int x = tMin.x; x <= tMax.x; x++)
			for (int y = tMin.y; y <= tMax.y; y++)
			{
				const TVector3Int32 t(x, y, z);
				if (!bCellByCell)
				{
					Pass3.SetTile(t, lPlanes, NavGrid_TraversableTile(Pass2, Domain, t, lPlanes));
					continue;
				}
				const TVector3Int32 c0 = Pass2.GetTileCellPos(t);
				CXR_BlockNav_Tile Record;
				const int nCopied = Pass2.GetTile(t, Record, lPlanes, NAVGRID_PLANES);
				NavGrid_UnpackTile(lPlanes, nCopied, lValues);
				for (int cz = 15; cz >= 0; cz--)
					for (int cx = 0; cx < 16; cx++)
						for (int cy = 0; cy < 16; cy++)
						{
							uint8& v = lValues[cx + (cy << 4) + (cz << 8)];
							if (NavGrid_IsTraversable(&Pass2, &Pass3, lValues, TVector3Int32(c0.x + cx, c0.y + cy, c0.z + cz), cx, cy, cz, v))
								v = uint8(v | XR_CELL_TRAVERSABLE);
						}
				NavGrid_PackTile(lValues, lPlanes, NAVGRID_PLANES);
				Pass3.SetTile(t, lPlanes, NAVGRID_PLANES);
			}
		MRTC_SetProgress(fp32(tMax.z - z) / fp32(tMax.z - tMin.z + 1));
	}

	// End: how well the unique planes compress, for the log only.
	int nBitStringBytes = 0, nOcttreeBytes = 0;
	for (int p = 0; p < Pass3.m_lUniqueBitPlanes.Len(); p++)
	{
		const CXR_BlockNav_BitPlane& Plane = Pass3.m_lUniqueBitPlanes[p];
		const int nBits = CBS_CompressedBits(Plane.m_Bits, 4096);
		nBitStringBytes += (nBits + 7) / 8;
		// The bytes the plane's code takes in a plane container (each code starts on a
		// byte), counted without coding it.
		nOcttreeBytes += (Plane.GetOcttreeCodeBits() + 7) >> 3;
	}
	LogBuilderStats(Pass3);
	LogToSystemLog(CStr("        BitString compressed: %d", nBitStringBytes));
	LogToSystemLog(CStr("        Octtree compressed: %d", nOcttreeBytes));
	_spGrid = spPass3;
}
