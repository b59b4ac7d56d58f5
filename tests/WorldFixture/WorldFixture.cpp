// The world-fixture builder: rooms to tree, faces, portals, visibility and the light
// data, then the entries of each model's directory.
#include "WorldFixture.h"

#include "CSplineBrush.h"
#include "MDataFile.h"
#include "MFile.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XRSurf.h"
#include "WrittenBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace NWorldFixture
{
namespace
{
// Stands for "no bound yet" on a region side. Build starts the tree with a region of this size,
// and Carve leaves out a room's side that equals the region's bound. A room reaching exactly this
// coordinate would therefore get no plane there, so rooms have to stay well inside it.
constexpr fp32 FAR_AWAY = 1.0e30f;

CVec3Dfp32 Axis(int _a, fp32 _Scale = 1.0f)
{
	CVec3Dfp32 v(0, 0, 0);
	v.k[_a] = _Scale;
	return v;
}

// The bytes are taken by value and moved into the entry, so a caller can pass a temporary without
// a copy. The two numbers become the user words that WriteModel hands to EndEntry.
CEntry Entry(const char* _pName, int32 _UD1, int32 _UD2, std::vector<uint8> _lData = {})
{
	CEntry E;
	E.m_Name = _pName;
	E.m_UserData = _UD1;
	E.m_UserData2 = _UD2;
	E.m_Data = std::move(_lData);
	return E;
}

template <class T, class FWrite>
CEntry RecordEntry(const char* _pName, const std::vector<T>& _lRecords, int32 _UD2, FWrite _Write)
{
	// The first user word is the record count and the second is the record version, 0 for most
	// lists. The records are turned into bytes at once and in list order, so a later change to the
	// list does not reach an entry already made.
	return Entry(_pName, int32(_lRecords.size()), _UD2, NTestSupport::WrittenBytes([&](CCFile* _pF) {
		for (const T& Record : _lRecords)
			_Write(Record, _pF);
	}));
}

// The sample of point _i of a fixture grid: a colour, a direction and a fourth value
// that all change with the index.
CXR_LightGridPoint Sample(int _i)
{
	// Sample 3 has red 60, green 123, blue 197, the direction (-16, 70, -9) and the fourth value
	// 48. Blue is not masked, so the index has to stay at or below 200, or the subtraction wraps
	// into the other colours. The callers go up to 14.
	const int8 lDir[3] = {int8(16 * (_i % 8) - 64), int8(100 - 10 * (_i % 5)), int8(-30 + 7 * (_i % 9))};
	return CXR_LightGridPoint(CPixel32(uint32((20 * _i) & 255) << 16 | uint32((90 + 11 * _i) & 255) << 8 | uint32(200 - _i)),
		lDir, uint8((16 * _i) & 255));
}

// A face in the 24-byte layout of version 0 (or, with _bLead, the 28 bytes of version
// 0x0200 whose first word is dropped): 32-bit vertex-index start, then 16-bit count,
// mapping, surface, flags, plane, light-normal start, medium, a dropped word, light
// info start and count.
void WriteOldFace(const CBSP_CoreFace& _F, CCFile* _pF, bool _bLead)
{
	if (_bLead)
		_pF->WriteLE(uint32(0x5a5a5a5a));
	_pF->WriteLE(uint32(_F.m_iiVertices));
	// The order of this array is the order in the file. The 32-bit start and ten 16-bit words make
	// 24 bytes, and the leading word brings that to 28.
	const uint16 l[10] = {uint16(_F.m_nVertices), _F.m_iMapping, _F.m_iSurface, _F.m_Flags, _F.m_iPlane,
		_F.m_iiLightNormals, _F.m_iMedium, 0x5a5a, _F.m_iLightInfo, _F.m_nLightInfo};
	_pF->WriteLE(l, 10);
}

// A light-map info in the 24-byte layout of LIGHTMAPINFO: the texel bias as a 32-bit
// word at 4, the position in texels (twice the stored units) at 16 and 18, the cluster
// at 20; the rest unused.
void WriteOldLightMapInfo(const CBSP_LightMapInfo& _I, CCFile* _pF)
{
	// Zeroed first, so the bytes no field claims are written as zeros and the output is the same
	// on each run.
	uint8 Record[24] = {};
	Record[4] = _I.m_CoordBias;
	// Stored positions count in steps of two texels, so light map 1 with m_PosX 2 is written as 4.
	// The carried sizes have no place in this layout, which is why Build clears them when it is
	// chosen.
	const uint16 lWords[3] = {uint16(2 * _I.m_PosX), uint16(2 * _I.m_PosY), uint16(_I.m_iCluster)};
	for (int i = 0; i < 3; i++)
	{
		Record[16 + 2 * i] = uint8(lWords[i]);
		Record[17 + 2 * i] = uint8(lWords[i] >> 8);
	}
	_pF->Write(Record, 24);
}

// A light-grid point of version 0x0200: one 32-bit word of red, green and blue in 5
// bits each (bits 0-14), the direction in 4 bits a component (15-26) and the fourth
// value in 5 bits (27-31); each field keeps the top bits of its byte.
uint32 QuantisedGridPoint(const CXR_LightGridPoint& _P)
{
	// Sample 0 has the colour 0x005AC8: red 0, green 90 >> 3 = 11 and blue 200 >> 3 = 25, which
	// gives 11 << 5 | 25 << 10 = 25952 for the low 15 bits.
	const uint32 c = _P.m_Color.m_Pixel;
	uint32 Word = ((c >> 19) & 31) | ((c >> 11) & 31) << 5 | ((c >> 3) & 31) << 10;
	// The cast through uint8 drops the sign extension. A component of -64 is the byte 0xC0 and
	// gives 12; widened directly, its upper one bits would run over the fields above.
	for (int i = 0; i < 3; i++)
		Word |= (uint32(uint8(_P.m_Dir[i])) >> 4) << (15 + 4 * i);
	return Word | (uint32(_P.m_Extra) >> 3) << 27;
}

// Builds the records of one model.
class CBuilder
{
public:
	// The model is held by reference and filled in place, so it has to outlive the builder and
	// must not move while the builder is in use.
	CBuiltModel& m_M;
	// Finds a plane by its exact normal and distance. The same wall seen from the other side has
	// the opposite signs and is a plane of its own.
	std::map<std::tuple<fp32, fp32, fp32, fp32>, int> m_PlaneIndex;
	std::map<std::tuple<fp32, fp32, fp32>, int> m_VertexIndex;

	// Expects an empty model. With the placeholder node in slot 0, the first node a build makes is
	// number 1, and LeafAt and Checks both start from 1 as the root.
	explicit CBuilder(CBuiltModel& _M) : m_M(_M)
	{
		// Plane 0 and node 0 are placeholders: an index of 0 means a leaf or none.
		m_M.m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(0, 0, 0), 0));
		m_M.m_lNodes.push_back(CBSP_Node());
	}

	int AddPlane(const CVec3Dfp32& _n, fp32 _d)
	{
		// Keys compare as floats without tolerance, so a distance of -0 finds the plane stored
		// with 0. That matters for walls at coordinate 0, where the callers negate the position.
		// The placeholder plane is not in the map, so this never returns 0.
		const auto Key = std::make_tuple(_n.x, _n.y, _n.z, _d);
		auto It = m_PlaneIndex.find(Key);
		if (It != m_PlaneIndex.end())
			return It->second;
		m_M.m_lPlanes.push_back(CPlane3Dfp32(_n, _d));
		return m_PlaneIndex[Key] = int(m_M.m_lPlanes.size() - 1);
	}

	int AddVertex(const CVec3Dfp32& _p, bool _bShared = true)
	{
		// An unshared vertex neither looks in the map nor enters it, so no later call can be
		// handed its index. Fog portals need this to get four consecutive vertices, and light
		// normals need it so that a direction does not merge with a corner at the same
		// coordinates.
		const auto Key = std::make_tuple(_p.x, _p.y, _p.z);
		if (_bShared)
		{
			auto It = m_VertexIndex.find(Key);
			if (It != m_VertexIndex.end())
				return It->second;
		}
		m_M.m_lVertices.push_back(_p);
		const int i = int(m_M.m_lVertices.size() - 1);
		if (_bShared)
			m_VertexIndex[Key] = i;
		return i;
	}

	int NewNode(int _iParent)
	{
		// Appending can move the whole node list, so code that goes on to add nodes must keep
		// indices, not references. The parent is stored in 16 bits, which limits the size of a
		// tree.
		CBSP_Node Node;
		Node.m_iNodeParent = uint16(_iParent);
		m_M.m_lNodes.push_back(Node);
		return int(m_M.m_lNodes.size() - 1);
	}

	int NewLeaf(int _iParent, int _iMedium)
	{
		// Only the medium is set here; the flags stay at the node's defaults. Carve adds the leaf
		// and structure flags for a room, while a solid leaf must stay without the structure flag,
		// as Checks tests.
		const int i = NewNode(_iParent);
		m_M.m_lNodes[i].m_iMedium = uint16(_iMedium);
		return i;
	}

	// A split node on plane _iPlane; its children are made by the two functions.
	template <class FFront, class FBack>
	int Split(int _iParent, int _iPlane, FFront _Front, FBack _Back)
	{
		// The node is made before its children, so a parent has a lower number than its whole
		// subtree, and the children can be told their parent's index.
		const int iNode = NewNode(_iParent);
		m_M.m_lNodes[iNode].m_iPlane = uint16(_iPlane);
		// Every split of a fixture is a structure split: the view traversal walks only
		// nodes that carry the structure flag.
		m_M.m_lNodes[iNode].m_Flags = XW_NODE_STRUCTURE;
		// The children are built first and linked afterwards by index, because both calls append
		// nodes and a reference taken before them could dangle. The front subtree is numbered
		// before the back one.
		const int iFront = _Front(iNode);
		const int iBack = _Back(iNode);
		m_M.m_lNodes[iNode].m_iNodeFront = uint16(iFront);
		m_M.m_lNodes[iNode].m_iNodeBack = uint16(iBack);
		return iNode;
	}

	// A four-vertex polygon with the given corners, wound so that (v1 - v0) x (v2 - v0)
	// points against _Normal; returns its position in the vertex-index list.
	int AddQuad(CVec3Dfp32 _lCorners[4], const CVec3Dfp32& _Normal, bool _bShared = true)
	{
		// The cross product tells which way the corners turn. Swapping corners 1 and 3 reverses
		// the turn and keeps corner 0 and the outline. Corners from Rect turn around the positive
		// axis, so a floor with normal +z is swapped and a ceiling with normal -z is not. The
		// caller's array is changed as well.
		const CVec3Dfp32 e1 = _lCorners[1] - _lCorners[0], e2 = _lCorners[2] - _lCorners[0];
		CVec3Dfp32 Cross;
		e1.CrossProduct(e2, Cross);
		if (Cross.Dot(_Normal) > 0)
			std::swap(_lCorners[1], _lCorners[3]);
		// Taken before the four indices are appended, so it is the position of the first one. The
		// indices are consecutive in this list even when the vertices they name are shared and lie
		// apart.
		const int ii = int(m_M.m_liVertices.size());
		for (int k = 0; k < 4; k++)
			m_M.m_liVertices.push_back(uint32(AddVertex(_lCorners[k], _bShared)));
		return ii;
	}

	// The rectangle [b0, b1] x [c0, c1] on the plane p_a = _w (b, c the other axes).
	static void Rect(int _a, fp32 _w, fp32 _b0, fp32 _b1, fp32 _c0, fp32 _c1, CVec3Dfp32 _lOut[4])
	{
		// The other axes follow in cyclic order, so b cross c points along +a for each axis. For a
		// = 1 that makes b the z axis and c the x axis, and the caller has to pass the ranges in
		// that order.
		const int b = (_a + 1) % 3, c = (_a + 2) % 3;
		const fp32 lB[4] = {_b0, _b1, _b1, _b0}, lC[4] = {_c0, _c0, _c1, _c1};
		for (int k = 0; k < 4; k++)
		{
			_lOut[k].k[_a] = _w;
			_lOut[k].k[b] = lB[k];
			_lOut[k].k[c] = lC[k];
		}
	}

	// One face on a rectangle with its own mapping.
	int AddFace(CVec3Dfp32 _lCorners[4], const CVec3Dfp32& _Normal, fp32 _d, int _iSurface, int _iMedium)
	{
		// The caller must pass a distance that fits the normal, so that n * p + d is 0 on the
		// rectangle; nothing here compares the two. AddQuad may reorder the caller's corners.
		CBSP_CoreFace Face;
		Face.m_iiVertices = uint32(AddQuad(_lCorners, _Normal));
		Face.m_nVertices = 4;
		Face.m_iPlane = uint16(AddPlane(_Normal, _d));
		Face.m_iSurface = uint16(_iSurface);
		Face.m_iMedium = uint16(_iMedium);
		Face.m_Flags = XW_FACE_VISIBLE | XW_FACE_PHYSICAL;
		CXR_PlaneMapping Mapping;
		// The mapping runs along the two axes other than the one the normal points along most; on
		// a tie the lower axis wins. With 1/64 per unit, a wall 256 units wide spans 4 in the
		// mapping.
		int a = 0;
		for (int i = 1; i < 3; i++)
			if (std::fabs(_Normal.k[i]) > std::fabs(_Normal.k[a]))
				a = i;
		Mapping.m_U = Axis((a + 1) % 3, 1.0f / 64);
		Mapping.m_V = Axis((a + 2) % 3, 1.0f / 64);
		// Each face appends one mapping, so the index is taken just before the push and mappings
		// and faces stay in step.
		Face.m_iMapping = uint16(m_M.m_lMappings.size());
		m_M.m_lMappings.push_back(Mapping);
		m_M.m_lFaces.push_back(Face);
		return int(m_M.m_lFaces.size() - 1);
	}
};

// Finds the rectangle two rooms share. For the rooms of TwoRooms it gives axis 0, plane 256, the
// rectangle 0-256 in y and 0-128 in z, and the second room in front. Rooms that do not overlap can
// share such an area on one axis at most, so the first hit is the only one. The outputs are left
// alone when the result is false.
bool Touching(const CRoomDesc& _A, const CRoomDesc& _B, int& _a, fp32& _w, fp32 _lRect[4], bool& _bBFront)
{
	for (int a = 0; a < 3; a++)
	{
		// The coordinates have to be exactly equal. Rooms with even a small gap between them count
		// as apart and get neither an opening nor a portal.
		const bool bBAbove = _A.m_Max.k[a] == _B.m_Min.k[a];
		const bool bBBelow = _B.m_Max.k[a] == _A.m_Min.k[a];
		if (!bBAbove && !bBBelow)
			continue;
		const int b = (a + 1) % 3, c = (a + 2) % 3;
		const fp32 b0 = std::max(_A.m_Min.k[b], _B.m_Min.k[b]), b1 = std::min(_A.m_Max.k[b], _B.m_Max.k[b]);
		const fp32 c0 = std::max(_A.m_Min.k[c], _B.m_Min.k[c]), c1 = std::min(_A.m_Max.k[c], _B.m_Max.k[c]);
		// An overlap of zero width is a shared edge or corner, which is no opening, so the search
		// goes on to the next axis.
		if (b1 <= b0 || c1 <= c0)
			continue;
		_a = a;
		_w = bBAbove ? _A.m_Max.k[a] : _A.m_Min.k[a];
		_lRect[0] = b0;
		_lRect[1] = b1;
		_lRect[2] = c0;
		_lRect[3] = c1;
		_bBFront = bBAbove;
		return true;
	}
	return false;
}

// Two boxes are apart as soon as one axis separates them. Because of the <=, rooms that only share
// a wall do not count as overlapping, which lets neighbours pass the test in Build.
bool Overlapping(const CRoomDesc& _A, const CRoomDesc& _B)
{
	for (int a = 0; a < 3; a++)
		if (_A.m_Max.k[a] <= _B.m_Min.k[a] || _B.m_Max.k[a] <= _A.m_Min.k[a])
			return false;
	return true;
}

// ---------------------------------------------------------------------------------
// The world model
// ---------------------------------------------------------------------------------
class CWorldBuilder : public CBuilder
{
public:
	const CWorldDesc& m_Desc;
	// The medium index of each room, in room order. BuildMediums fills it, and Carve and
	// BuildPortals read it.
	std::vector<int> m_liRoomMedium;
	// The face indices of each room, filled by BuildFaces. Carve copies them into the room's leaf,
	// and the light steps use the list of room 0.
	std::vector<std::vector<int>> m_llRoomFaces;

	CWorldBuilder(CBuiltModel& _M, const CWorldDesc& _Desc) : CBuilder(_M), m_Desc(_Desc) {}

	void BuildMediums()
	{
		// The solid medium has to come first: faces and solid leaves name medium 0 directly, and
		// Checks expects 0 outside all rooms.
		CXR_MediumDesc Solid;
		Solid.SetSolid();
		m_M.m_lMediums.push_back(Solid);
		std::map<uint32, int> Index;
		for (const CRoomDesc& Room : m_Desc.m_lRooms)
		{
			// Rooms are grouped by their flag word alone, in order of first use. Two fog rooms
			// with the same flags share one medium, whose fog plane comes from the ceiling of the
			// first of them.
			auto It = Index.find(Room.m_Medium);
			if (It == Index.end())
			{
				CXR_MediumDesc Medium;
				Medium.SetAir();
				Medium.m_MediumFlags = int32(Room.m_Medium);
				if (Room.m_Medium & XW_MEDIUM_FOG)
				{
					// Fog fading from the room's ceiling down over 128 units.
					Medium.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, -1), Room.m_Max.z);
					Medium.m_FogDensity = 64.0f;
					Medium.m_FogAttenuation = 1.0f / 128;
					Medium.m_FogColor = CPixel32(0xff8090a0);
				}
				m_M.m_lMediums.push_back(Medium);
				It = Index.insert({Room.m_Medium, int(m_M.m_lMediums.size() - 1)}).first;
			}
			m_liRoomMedium.push_back(It->second);
		}
	}

	// The walls of every room, less the openings to the rooms it touches.
	void BuildFaces()
	{
		// Each side of a room is cut into a grid along the edges of its openings, and each cell
		// outside them becomes a face. In Standard, room 1 meets room 2 at x = 512 through y
		// 64-192, z 0-96. The cuts are y 0, 64, 192, 256 and z 0, 96, 128, so six cells are left
		// with five faces around the opening.
		const std::vector<CRoomDesc>& lRooms = m_Desc.m_lRooms;
		m_llRoomFaces.resize(lRooms.size());
		for (size_t r = 0; r < lRooms.size(); r++)
		{
			const CRoomDesc& Room = lRooms[r];
			for (int k = 0; k < 6; k++)
			{
				// Side k lies on axis k / 2, the even number at the room's minimum and the odd one
				// at its maximum: 0 is the low x side and 5 the ceiling.
				const int a = k / 2, b = (a + 1) % 3, c = (a + 2) % 3;
				const bool bMax = (k & 1) != 0;
				const fp32 w = bMax ? Room.m_Max.k[a] : Room.m_Min.k[a];
				std::vector<std::array<fp32, 4>> lOpenings;
				std::vector<fp32> lB = {Room.m_Min.k[b], Room.m_Max.k[b]}, lC = {Room.m_Min.k[c], Room.m_Max.k[c]};
				for (size_t o = 0; o < lRooms.size(); o++)
				{
					// This variable hides the Axis function, but only inside this loop; the normal
					// below is made after its scope has ended.
					int Axis;
					fp32 Plane, lRect[4];
					bool bFront;
					// Touching has to stay ahead of the last two tests, since they read values it
					// sets only when it returns true. The other room must lie on this very side:
					// on the same axis, and above it exactly when this is the maximum side.
					if (o == r || !Touching(Room, lRooms[o], Axis, Plane, lRect, bFront) || Axis != a || bFront != bMax)
						continue;
					lOpenings.push_back({lRect[0], lRect[1], lRect[2], lRect[3]});
					lB.insert(lB.end(), {lRect[0], lRect[1]});
					lC.insert(lC.end(), {lRect[2], lRect[3]});
				}
				// Doubles have to go, or they would make cells of zero width. An opening as wide
				// as the side gives 0, 0, 256, 256, which becomes the single strip 0-256.
				std::sort(lB.begin(), lB.end());
				lB.erase(std::unique(lB.begin(), lB.end()), lB.end());
				std::sort(lC.begin(), lC.end());
				lC.erase(std::unique(lC.begin(), lC.end()), lC.end());
				// Inward normal: against the side's axis direction.
				const CVec3Dfp32 n = Axis(a, bMax ? -1.0f : 1.0f);
				// Chosen so that the distance is 0 on the wall and positive inside the room. For
				// the side at x = 256 the normal is -1 and d is 256, so a point at x = 200 lies 56
				// in front.
				const fp32 d = bMax ? w : -w;
				for (size_t i = 0; i + 1 < lB.size(); i++)
					for (size_t j = 0; j + 1 < lC.size(); j++)
					{
						// The edges of all openings are cuts, so a cell is either wholly inside an
						// opening or wholly outside it, and testing its middle settles the
						// question.
						const fp32 mb = 0.5f * (lB[i] + lB[i + 1]), mc = 0.5f * (lC[j] + lC[j + 1]);
						bool bOpen = false;
						for (const auto& O : lOpenings)
							bOpen |= mb > O[0] && mb < O[1] && mc > O[2] && mc < O[3];
						if (bOpen)
							continue;
						CVec3Dfp32 lCorners[4];
						Rect(a, w, lB[i], lB[i + 1], lC[j], lC[j + 1], lCorners);
						// Side 4 is the floor and takes surface 1; the other sides take surface 0.
						// The constructor of CWorldFixture adds the two surfaces in that order.
						m_llRoomFaces[r].push_back(AddFace(lCorners, n, d, k == 4 ? 1 : 0, 0));
					}
			}
		}
	}

	// Separates the rooms by an axis plane on one of their faces, or carves the single
	// room left. The region is what the ancestors' planes leave.
	int BuildTree(const std::vector<int>& _liRooms, CVec3Dfp32 _RegMin, CVec3Dfp32 _RegMax, int _iParent)
	{
		// Expects at least one room. Each step splits the list in two and hands both parts on with
		// a smaller region, until one room is left for Carve. A room's maximum is enough as a
		// candidate: if some axis plane separates the rooms, so does the highest maximum among
		// those behind it.
		const std::vector<CRoomDesc>& lRooms = m_Desc.m_lRooms;
		if (_liRooms.size() == 1)
			return Carve(_liRooms[0], _RegMin, _RegMax, _iParent, 0);
		// The candidate planes: a room's maximum on an axis that leaves every room on
		// one side. Unbalanced, the first one found; balanced, the most even one.
		int BestAxis = -1;
		fp32 BestValue = 0;
		// Starts at the number of rooms, which is more than any usable split can reach, since both
		// sides need at least one room. The first valid plane is therefore always taken.
		size_t BestSpread = _liRooms.size();
		for (int a = 0; a < 3 && m_Desc.m_bBalanced; a++)
		{
			std::set<fp32> lValues;
			for (int r : _liRooms)
				lValues.insert(lRooms[r].m_Max.k[a]);
			for (fp32 v : lValues)
			{
				// A room cut by the plane is counted on neither side, so the sum falls short of
				// the total and the plane is refused.
				size_t nFront = 0, nBack = 0;
				for (int o : _liRooms)
				{
					if (lRooms[o].m_Min.k[a] >= v)
						nFront++;
					else if (lRooms[o].m_Max.k[a] <= v)
						nBack++;
				}
				if (!nFront || !nBack || nFront + nBack != _liRooms.size())
					continue;
				const size_t Spread = nFront > nBack ? nFront - nBack : nBack - nFront;
				// The strict comparison keeps the earliest of equally even planes, that is the
				// lowest axis and then the lowest value. In Standard the planes x = 256 and x =
				// 512 both have a spread of 1, so 256 is used.
				if (Spread < BestSpread)
					BestAxis = a, BestValue = v, BestSpread = Spread;
			}
		}
		for (int a = 0; a < 3; a++)
			for (int r : _liRooms)
			{
				const fp32 v = lRooms[r].m_Max.k[a];
				// After a balanced search only the chosen plane passes here. With no choice made
				// the filter is off, and the loop takes the first plane that works.
				if (BestAxis >= 0 && (a != BestAxis || v != BestValue))
					continue;
				std::vector<int> lFront, lBack;
				for (int o : _liRooms)
				{
					if (lRooms[o].m_Min.k[a] >= v)
						lFront.push_back(o);
					else if (lRooms[o].m_Max.k[a] <= v)
						lBack.push_back(o);
				}
				if (lFront.empty() || lBack.empty() || lFront.size() + lBack.size() != _liRooms.size())
					continue;
				CVec3Dfp32 FrontMin = _RegMin, BackMax = _RegMax;
				FrontMin.k[a] = v;
				BackMax.k[a] = v;
				// The plane's front is the side at or above v, so the front rooms keep the region
				// from v up and the back rooms the region below it. These bounds let Carve drop
				// walls that are already cut.
				return Split(_iParent, AddPlane(Axis(a), -v),
					[&](int _iNode) { return BuildTree(lFront, FrontMin, _RegMax, _iNode); },
					[&](int _iNode) { return BuildTree(lBack, _RegMin, BackMax, _iNode); });
			}
		// Reached when each candidate plane cuts through some room, as with four rooms laid out
		// like a pinwheel around a middle.
		throw std::runtime_error("world fixture: rooms that no plane on their faces separates");
	}

	// Face planes k and up of room _r (outward; their front is solid), then the leaf.
	int Carve(int _r, const CVec3Dfp32& _RegMin, const CVec3Dfp32& _RegMax, int _iParent, int _k)
	{
		// Goes through the room's sides one split at a time: in front of each plane is solid,
		// behind it the next side follows. In Standard room 0 already has its high x side from the
		// split at 256, so five planes and five solid leaves come before its own leaf.
		const CRoomDesc& Room = m_Desc.m_lRooms[_r];
		for (; _k < 6; _k++)
		{
			const int a = _k / 2;
			const bool bMax = (_k & 1) != 0;
			// A face on the region's own bound is already separated by an ancestor.
			if (bMax ? Room.m_Max.k[a] == _RegMax.k[a] : Room.m_Min.k[a] == _RegMin.k[a])
				continue;
			const fp32 w = bMax ? Room.m_Max.k[a] : Room.m_Min.k[a];
			// Both forms put the outside of the room in front. For a minimum side at w the normal
			// is reversed, so the distance w - p is positive below w.
			const int iPlane = bMax ? AddPlane(Axis(a), -w) : AddPlane(Axis(a, -1.0f), w);
			const int k = _k;
			return Split(_iParent, iPlane, [&](int _iNode) { return NewLeaf(_iNode, 0); },
				[&](int _iNode) { return Carve(_r, _RegMin, _RegMax, _iNode, k + 1); });
		}
		const int iLeaf = NewLeaf(_iParent, m_liRoomMedium[_r]);
		// The reference is good until the end of the function because no node is added after it.
		CBSP_Node& Leaf = m_M.m_lNodes[iLeaf];
		Leaf.m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
		// The room number doubles as the portal-leaf number; this holds because BuildPortals adds
		// its leaves in room order.
		Leaf.m_iPortalLeaf = uint16(_r);
		Leaf.m_nFaces = uint16(m_llRoomFaces[_r].size());
		// The start is taken before the room's faces are appended, so start and count describe one
		// unbroken run in the face-index list.
		Leaf.m_iiFaces = uint32(m_M.m_liFaces.size());
		for (int f : m_llRoomFaces[_r])
			m_M.m_liFaces.push_back(uint32(f));
		// Written by index, so Build has to size this list before the tree is made. BuildPortals
		// and Checks use it to get from a room to its leaf.
		m_M.m_liRoomNode[_r] = iLeaf;
		return iLeaf;
	}

	void BuildPortals()
	{
		const std::vector<CRoomDesc>& lRooms = m_Desc.m_lRooms;
		const int nRooms = int(lRooms.size());
		std::vector<std::vector<int>> llLeafPortals(static_cast<size_t>(nRooms));
		// One flag for each pair of rooms. A room sees itself and the rooms it shares a portal
		// with, but not rooms further along a chain.
		std::vector<std::vector<uint8>> llSees(size_t(nRooms), std::vector<uint8>(size_t(nRooms), 0));
		// A placeholder that makes real fog portals start at 1. It is removed again below if no
		// fog portal was added.
		m_M.m_lFogPortals.push_back({0, 0, 0, 0});
		for (int i = 0; i < nRooms; i++)
		{
			llSees[i][i] = 1;
			for (int j = i + 1; j < nRooms; j++)
			{
				int a;
				fp32 w, lRect[4];
				bool bJFront;
				if (!Touching(lRooms[i], lRooms[j], a, w, lRect, bJFront))
					continue;
				// The portal plane faces up its axis, so the room above it is the front one.
				// Checks compares the centres of both rooms with this.
				const int iFront = bJFront ? j : i, iBack = bJFront ? i : j;
				CBSP_Portal Portal;
				Portal.m_iPlane = uint16(AddPlane(Axis(a), -w));
				// The leaves have to exist already, so the tree must be built before the portals.
				Portal.m_iNodeFront = uint16(m_M.m_liRoomNode[iFront]);
				Portal.m_iNodeBack = uint16(m_M.m_liRoomNode[iBack]);
				// The pair matches in either order. There is no early exit, so with two entries
				// for the same pair the later one wins. A pair that shares no opening is never
				// looked at and has no effect.
				for (const CPortalStateDesc& State : m_Desc.m_lPortalStates)
					if ((State.m_iRoomA == i && State.m_iRoomB == j) || (State.m_iRoomA == j && State.m_iRoomB == i))
						Portal.m_iPortalState = uint16(State.m_iState);
				CVec3Dfp32 lCorners[4];
				Rect(a, w, lRect[0], lRect[1], lRect[2], lRect[3], lCorners);
				const bool bFog = ((lRooms[i].m_Medium | lRooms[j].m_Medium) & XW_MEDIUM_FOG) != 0;
				// A fog portal's vertices are consecutive in the vertex list: they get
				// vertices of their own, which the portal polygon uses as well.
				const int nVerticesBefore = int(m_M.m_lVertices.size());
				Portal.m_iiVertices = AddQuad(lCorners, Axis(a), !bFog);
				Portal.m_nVertices = 4;
				if (bFog)
				{
					Portal.m_iFogPortal = uint16(m_M.m_lFogPortals.size());
					// The record holds the first vertex, the vertex count, the first face and the
					// face count. The vertex count before AddQuad is the first vertex only because
					// AddQuad was told not to share.
					m_M.m_lFogPortals.push_back({nVerticesBefore, 4, int32(m_M.m_lFogPortalFaces.size()), 1});
					m_M.m_lFogPortalFaces.push_back({uint32(Portal.m_iiVertices), 4});
				}
				// Both rooms list the portal under its coming index, so these lines have to stay
				// ahead of the push.
				llLeafPortals[i].push_back(int(m_M.m_lPortals.size()));
				llLeafPortals[j].push_back(int(m_M.m_lPortals.size()));
				m_M.m_lPortals.push_back(Portal);
				llSees[i][j] = llSees[j][i] = 1;
			}
		}
		if (m_M.m_lFogPortals.size() == 1)
			m_M.m_lFogPortals.clear();

		// One bit per room, rounded up generously: 3 rooms give rows of 2 bytes and 9 rooms rows
		// of 3. Checks compares this with PVSRowSize, so the two formulas have to change together.
		const int RowSize = (nRooms >> 3) + 2;
		if (m_Desc.m_bPVS && !m_M.m_lPortals.empty())
			m_M.m_lPVS.assign(size_t(RowSize * nRooms), 0);
		for (int i = 0; i < nRooms; i++)
		{
			CBSP_PortalLeaf Leaf;
			Leaf.m_LeafWord = 1;
			Leaf.m_nPortals = uint16(llLeafPortals[i].size());
			// The start is read before the leaf's portals are appended, so each leaf owns one
			// unbroken run of the index list.
			Leaf.m_iiPortals = uint16(m_M.m_liPortals.size());
			for (int p : llLeafPortals[i])
				m_M.m_liPortals.push_back(uint16(p));
			Leaf.m_BoundBox = CBox3Dfp32(lRooms[i].m_Min, lRooms[i].m_Max);
			Leaf.m_ContainsMedium = lRooms[i].m_Medium;
			Leaf.m_iMedium = m_liRoomMedium[i];
			Leaf.m_iPVS = i * RowSize;
			Leaf.m_lLeafHalves[0] = uint16(nRooms);
			if (m_Desc.m_bLightVolume && i == 0)
				Leaf.m_iLightVolume = 1;
			// Room j is bit j & 7 of byte j >> 3 in the row. In Standard, room 0 sees 0 and 1,
			// room 1 sees all three and room 2 sees 1 and 2, so the first bytes of the rows are 3,
			// 7 and 6.
			if (!m_M.m_lPVS.empty())
				for (int j = 0; j < nRooms; j++)
					if (llSees[i][j])
						m_M.m_lPVS[size_t(i * RowSize + (j >> 3))] |= uint8(1 << (j & 7));
			m_M.m_lPortalLeaves.push_back(Leaf);
		}
	}

	void BuildLightMaps()
	{
		// Two light maps on the first two faces of room 0, side by side in cluster 0.
		TList_Vector<spCImage> lspImages;
		// Width and height in texels. Room 0 needs at least two faces, because each map is put on
		// one of them by position.
		const int lSizes[2][2] = {{4, 4}, {2, 8}};
		for (int m = 0; m < 2; m++)
		{
			spCImage spImage = new CImage;
			spImage->Create(lSizes[m][0], lSizes[m][1], IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
			uint8* p = static_cast<uint8*>(spImage->Lock());
			for (int y = 0; y < lSizes[m][1]; y++)
				for (int x = 0; x < lSizes[m][0]; x++)
				{
					const uint32 Pixel = 0xff000000 | uint32(40 * m + 10 * x) << 16 | uint32(20 * y) << 8 | uint32(m * 100);
					// Rows are stepped by the image's modulo, which need not be the width times 4.
					memcpy(p + y * spImage->GetModulo() + 4 * x, &Pixel, 4);
				}
			spImage->Unlock();
			lspImages.Add(spImage);

			CBSP_LightMapInfo Info;
			Info.m_CoordBias = 16;
			Info.m_PosX = uint8(m * 2); // texel 0 and texel 4 of the cluster
			Info.m_PosY = 0;
			Info.m_iCluster = 0;
			// Sizes are kept in steps of two texels, like the position: 4 x 4 becomes 2, 2 and 2 x
			// 8 becomes 1, 4.
			Info.m_lCarried[0] = uint8(lSizes[m][0] / 2);
			Info.m_lCarried[1] = uint8(lSizes[m][1] / 2);
			m_M.m_lLightMapInfo.push_back(Info);

			CBSP_CoreFace& Face = m_M.m_lFaces[size_t(m_llRoomFaces[0][size_t(m)])];
			Face.m_Flags |= XW_FACE_LIGHTMAP;
			// The map's number is also its place in the info list, since this is the only step
			// that adds to that list.
			Face.m_iLightInfo = uint16(m);
			Face.m_nLightInfo = 1;
		}
		m_M.m_spLightMaps = new CBSP_LightMapContainer;
		m_M.m_spLightMaps->Create(lspImages, IMAGE_FORMAT_RGBA32);
		m_M.m_lspLightMapImages = lspImages;
		// The cluster's texture: the two maps at their texels on a grey ground.
		spCImage spCluster16 = new CImage;
		spCluster16->Create(16, 16, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		uint8* pCluster = static_cast<uint8*>(spCluster16->Lock());
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
			{
				uint32 Pixel = 0xff808080;
				for (int m = 0; m < 2; m++)
				{
					// The stored position is doubled back to texels. Map 0 covers x 0-3 and map 1
					// covers x 4-5, so they do not overlap and the order in which they are tried
					// makes no difference.
					const int x0 = 2 * m_M.m_lLightMapInfo[size_t(m)].m_PosX, y0 = 2 * m_M.m_lLightMapInfo[size_t(m)].m_PosY;
					if (x >= x0 && x < x0 + lSizes[m][0] && y >= y0 && y < y0 + lSizes[m][1])
						memcpy(&Pixel, static_cast<uint8*>(lspImages[m]->Lock()) + (y - y0) * lspImages[m]->GetModulo() + 4 * (x - x0), 4);
				}
				memcpy(pCluster + y * spCluster16->GetModulo() + 4 * x, &Pixel, 4);
			}
		for (int m = 0; m < 2; m++)
			lspImages[m]->Unlock();
		spCluster16->Unlock();
		// The first image added is cluster 0, the one both infos name, and its 16 x 16 size has to
		// match the cluster record below.
		m_M.m_lspClusterImages.Add(spCluster16);
		TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
		spCluster->m_Width = 16;
		spCluster->m_Height = 16;
		spCluster->m_lElements.Add(CXW_LMCElement(0, 1));
		spCluster->m_lElements.Add(CXW_LMCElement(1, 1));
		m_M.m_lspLMClusters.push_back(spCluster);
	}

	void BuildLightVolume()
	{
		// Info 0 stands for "none"; info 1 spans room 0 with one cell.
		const CRoomDesc& Room = m_Desc.m_lRooms[0];
		// Two points along each axis make 2 * 2 * 2 = 8 points, the corners of one cell.
		CBSP_LightVolumeInfo None;
		None.m_nCellsX = None.m_nCellsY = None.m_nCellsZ = 2;
		None.m_nGroupVolumes = 1;
		CBSP_LightVolumeInfo Volume = None;
		Volume.m_BoundBox = CBox3Dfp32(Room.m_Min, Room.m_Max);
		// The one cell is as large as the room, so for a room of 256 x 256 x 128 the inverses are
		// 1/256, 1/256 and 1/128.
		for (int a = 0; a < 3; a++)
			Volume.m_InvCellSize.k[a] = 1.0f / (Room.m_Max.k[a] - Room.m_Min.k[a]);
		// The points of info 0 fill the places 0-7 of the shared list, so those of the room start
		// at 8. The two loops below have to keep this order.
		Volume.m_iFirstPoint = 8;
		m_M.m_lLightVolumeInfo = {None, Volume};
		for (int i = 0; i < 8; i++)
		{
			const int8 lZero[3] = {0, 0, 0};
			m_M.m_lLightVolume.push_back(CXR_LightGridPoint(CPixel32(0), lZero, 0));
		}
		for (int i = 0; i < 8; i++)
			m_M.m_lLightVolume.push_back(Sample(i));
	}

	void BuildOcttree()
	{
		// Starts inside out, so the first room sets all six bounds.
		CVec3Dfp32 Min(FAR_AWAY, FAR_AWAY, FAR_AWAY), Max(-FAR_AWAY, -FAR_AWAY, -FAR_AWAY);
		for (const CRoomDesc& Room : m_Desc.m_lRooms)
			for (int a = 0; a < 3; a++)
			{
				Min.k[a] = std::min(Min.k[a], Room.m_Min.k[a]);
				Max.k[a] = std::max(Max.k[a], Room.m_Max.k[a]);
			}
		// Doubles from 128 until the cube is at least 64 units longer than the world on each axis.
		// Standard spans 640 units in x, which needs 704 and gives 1024.
		int RootSize = 128;
		while (RootSize < Max.x - Min.x + 64 || RootSize < Max.y - Min.y + 64 || RootSize < Max.z - Min.z + 64)
			RootSize *= 2;
		// The root's child 0 is divided once more (slots 9-16); its other children are
		// cells. Points: slots 2-8 name points 0-6, slots 9-16 points 7-14.
		TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
		spTree->m_RootSize = RootSize;
		spTree->m_Origin = Min;
		// The root, its 8 children and the 8 children of child 0 make 17 nodes. Seven undivided
		// children and eight below them make the 15 points.
		spTree->m_lNodes.SetLen(17);
		spTree->m_lNodes[0] = CBSP_LightOcttreeNode(0x01, 1);
		spTree->m_lNodes[1] = CBSP_LightOcttreeNode(0, 9);
		for (int c = 1; c < 8; c++)
			spTree->m_lNodes[1 + c] = CBSP_LightOcttreeNode(0, uint16(c - 1));
		for (int c = 0; c < 8; c++)
			spTree->m_lNodes[9 + c] = CBSP_LightOcttreeNode(0, uint16(7 + c));
		spTree->m_lPoints.SetLen(15);
		for (int i = 0; i < 15; i++)
			spTree->m_lPoints[i] = Sample(i);
		m_M.m_spOcttree = spTree;
	}

	void BuildSplineBrush()
	{
		const CRoomDesc& Room = m_Desc.m_lRooms[0];
		TPtr<CSplineBrush> spBrush = new CSplineBrush;
		// The patch lies 32 units inside the walls and 16 above the floor. Room 0 has to be wider
		// than 64 units in x and y, or the corners would change places.
		const fp32 x0 = Room.m_Min.x + 32, x1 = Room.m_Max.x - 32, y0 = Room.m_Min.y + 32, y1 = Room.m_Max.y - 32;
		const fp32 z = Room.m_Min.z + 16;
		for (const CVec3Dfp32& v : {CVec3Dfp32(x0, y0, z), CVec3Dfp32(x1, y0, z), CVec3Dfp32(x1, y1, z), CVec3Dfp32(x0, y1, z)})
			spBrush->m_lVertices.Add(v);
		// The mask closes the loop: edge 3 runs from corner 3 back to corner 0. The corners have
		// to be in the list before the edges name them, and Update comes last, when edges, face
		// and mapping are set.
		for (int e = 0; e < 4; e++)
			spBrush->AddEdge(e, (e + 1) & 3, CVec3Dfp32(0, 0, 32));
		spBrush->AddFace(0, 1, 2, 3);
		spBrush->m_lSurfaceNames.Add(CStr("FIXTURE_FLOOR"));
		spBrush->Face_SetDefaultMapping(0, CVec2Dfp32(0, 0), CVec2Dfp32(1, 1), 0);
		spBrush->Update();
		m_M.m_lspSplineBrushes.push_back(spBrush);
	}

	// Vertex colours on the faces of room 0 without a light map; the first of them has
	// a second info lit by light 1 over its own colours.
	void BuildLightVertices()
	{
		bool bFirst = true;
		for (int iFace : m_llRoomFaces[0])
		{
			CBSP_CoreFace& Face = m_M.m_lFaces[size_t(iFace)];
			// Light maps and light vertices share the face's light-info fields. BuildLightMaps
			// therefore has to run first, and its faces are passed over here so that their index
			// is not overwritten.
			if (Face.m_Flags & XW_FACE_LIGHTMAP)
				continue;
			const int nInfos = bFirst ? 2 : 1;
			Face.m_Flags |= XW_FACE_LIGHTVERTICES;
			Face.m_iLightInfo = uint16(m_M.m_lLightVertexInfos.size());
			Face.m_nLightInfo = uint16(nInfos);
			for (int k = 0; k < nInfos; k++)
			{
				// The record holds the light number and the place of its first colour, read before
				// the colours are appended. The first face has four vertices and two infos, so its
				// colours start at 0 and at 4.
				m_M.m_lLightVertexInfos.push_back({k, int32(m_M.m_lLightVertices.size()), 0, 0});
				for (int v = 0; v < Face.m_nVertices; v++)
					m_M.m_lLightVertices.push_back(0xff000000 | uint32(40 * v + 30 * k) << 16 | uint32(17 * iFace & 255) << 8 | 0x60);
			}
			bFirst = false;
		}
	}

	// A normal per vertex on every face of room 0: the face's normal tilted a little
	// towards the vertex from the room's middle, normalised, kept as an extra vertex.
	void BuildLightNormals()
	{
		const CRoomDesc& Room = m_Desc.m_lRooms[0];
		const CVec3Dfp32 Middle = (Room.m_Min + Room.m_Max) * 0.5f;
		for (int iFace : m_llRoomFaces[0])
		{
			CBSP_CoreFace& Face = m_M.m_lFaces[size_t(iFace)];
			Face.m_Flags |= XW_FACE_LIGHTNORMALS;
			// One normal per vertex follows in vertex order, so the start alone is enough to find
			// them; the count is the face's vertex count.
			Face.m_iiLightNormals = uint16(m_M.m_liLightNormals.size());
			for (int v = 0; v < Face.m_nVertices; v++)
			{
				// A copy, not a reference: AddVertex below appends to this same list and can move
				// it.
				const CVec3Dfp32 Pos = m_M.m_lVertices[m_M.m_liVertices[Face.m_iiVertices + uint32(v)]];
				CVec3Dfp32 Toward = Pos - Middle;
				Toward.Normalize();
				// With a weight of a quarter the result stays close to the wall's normal, which
				// points into the room, and leans away from the room's middle.
				CVec3Dfp32 n = m_M.m_lPlanes[Face.m_iPlane].n + Toward * 0.25f;
				n.Normalize();
				m_M.m_liLightNormals.push_back(uint32(AddVertex(n, false)));
			}
		}
	}

	void Build()
	{
		// The steps depend on each other. Mediums and faces come first because Carve puts both
		// into the leaves, the tree has to stand before the portals name its leaves, and the light
		// data changes faces and portal data already made.
		const std::vector<CRoomDesc>& lRooms = m_Desc.m_lRooms;
		if (lRooms.empty())
			throw std::runtime_error("world fixture: a world needs a room");
		// Tests each pair once before anything is built, because the tree can give a point to one
		// room only.
		for (size_t i = 0; i < lRooms.size(); i++)
			for (size_t j = i + 1; j < lRooms.size(); j++)
				if (Overlapping(lRooms[i], lRooms[j]))
					throw std::runtime_error("world fixture: rooms overlap");
		BuildMediums();
		BuildFaces();
		m_M.m_liRoomNode.assign(lRooms.size(), 0);
		std::vector<int> liAll;
		for (size_t i = 0; i < lRooms.size(); i++)
		{
			liAll.push_back(int(i));
			m_M.m_lRoomBoxes.push_back(CBox3Dfp32(lRooms[i].m_Min, lRooms[i].m_Max));
		}
		// The parent 0 marks the root, and the region starts without real bounds, so no outer wall
		// is skipped.
		BuildTree(liAll, CVec3Dfp32(-FAR_AWAY, -FAR_AWAY, -FAR_AWAY), CVec3Dfp32(FAR_AWAY, FAR_AWAY, FAR_AWAY), 0);
		BuildPortals();
		if (m_Desc.m_bLightMaps)
			BuildLightMaps();
		if (m_Desc.m_bLightVolume)
			BuildLightVolume();
		if (m_Desc.m_bOctree)
			BuildOcttree();
		if (m_Desc.m_bSplineBrush)
			BuildSplineBrush();
		if (m_Desc.m_bLightVertices)
			BuildLightVertices();
		if (m_Desc.m_bLightNormals)
			BuildLightNormals();
		m_M.m_LightMapEntry = m_Desc.m_LightMapEntry;
		m_M.m_FaceVersion = m_Desc.m_FaceVersion;
		m_M.m_NodeVersion = m_Desc.m_NodeVersion;
		m_M.m_PortalLeafVersion = m_Desc.m_PortalLeafVersion;
		m_M.m_bOldLightMapInfos = m_Desc.m_bOldLightMapInfos;
		m_M.m_LightGridVersion = m_Desc.m_LightGridVersion;
		// The old layouts drop what they cannot hold.
		if (m_M.m_PortalLeafVersion != XW_PORTALLEAF_VERSION)
			for (CBSP_PortalLeaf& Leaf : m_M.m_lPortalLeaves)
				Leaf.m_iLightVolume = 0;
		// The older record has no place for the carried sizes, so they are cleared in the model
		// too and it matches what is written.
		if (m_M.m_bOldLightMapInfos)
			for (CBSP_LightMapInfo& Info : m_M.m_lLightMapInfo)
				Info.m_lCarried[0] = Info.m_lCarried[1] = 0;
	}
};

// A solid box in air: its faces look outwards and each lies in the air leaf in front
// of it.
void BuildSubModel(CBuiltModel& _M, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	// Cuts off the outside one side at a time, with air in front of each plane and the solid core
	// behind the sixth. Together with the placeholder this makes 6 splits, 6 air leaves and 1
	// solid leaf, 14 nodes in all. No room boxes are recorded, so Checks skips the comparison with
	// rooms for such a model.
	CBuilder B(_M);
	CXR_MediumDesc Solid, Air;
	Solid.SetSolid();
	Air.SetAir();
	_M.m_lMediums = {Solid, Air};
	// A named std::function, so that the lambda can call itself. It is captured by reference,
	// which is fine because all calls end before this function returns.
	std::function<int(int, int)> Carve = [&](int _iParent, int _k) -> int {
		if (_k == 6)
			return B.NewLeaf(_iParent, 0);
		const int a = _k / 2;
		const bool bMax = (_k & 1) != 0;
		const fp32 w = bMax ? _Max.k[a] : _Min.k[a];
		// Normals point out of the box, the reverse of the room walls, and d is again chosen so
		// that the distance is 0 on the side.
		const CVec3Dfp32 n = Axis(a, bMax ? 1.0f : -1.0f);
		const fp32 d = bMax ? -w : w;
		return B.Split(_iParent, B.AddPlane(n, d),
			[&](int _iNode) {
				CVec3Dfp32 lCorners[4];
				const int b = (a + 1) % 3, c = (a + 2) % 3;
				CBuilder::Rect(a, w, _Min.k[b], _Max.k[b], _Min.k[c], _Max.k[c], lCorners);
				const int iFace = B.AddFace(lCorners, n, d, 0, 0);
				// The face goes into the air leaf, the side it is seen from. Medium 1 is air in
				// this model's own list.
				const int iLeaf = B.NewLeaf(_iNode, 1);
				_M.m_lNodes[iLeaf].m_nFaces = 1;
				_M.m_lNodes[iLeaf].m_iiFaces = uint32(_M.m_liFaces.size());
				_M.m_liFaces.push_back(uint32(iFace));
				return iLeaf;
			},
			[&](int _iNode) { return Carve(_iNode, _k + 1); });
	};
	Carve(0, 0);
}

TPtr<CXW_Surface> MakeSurface(const char* _pName)
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_Name = CStr(_pName);
	// The sequence has to be there before it can be given its key frame; one of each is all a
	// fixture surface has.
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	return spSurf;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWorldDesc
// ---------------------------------------------------------------------------------
int CWorldDesc::AddRoom(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, uint32 _Medium)
{
	m_lRooms.push_back({_Min, _Max, _Medium});
	// The returned number is the room's index, the one SetPortalState expects and the tree and
	// portal leaves use.
	return int(m_lRooms.size() - 1);
}

void CWorldDesc::SetPortalState(int _iRoomA, int _iRoomB, int _iState)
{
	// Nothing is tested here; BuildPortals applies the state only if the two rooms turn out to
	// share an opening.
	m_lPortalStates.push_back({_iRoomA, _iRoomB, _iState});
}

CWorldDesc CWorldDesc::TwoRooms()
{
	CWorldDesc Desc;
	Desc.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 256, 128));
	Desc.AddRoom(CVec3Dfp32(256, 0, 0), CVec3Dfp32(512, 256, 128));
	return Desc;
}

CWorldDesc CWorldDesc::Standard()
{
	CWorldDesc Desc = TwoRooms();
	// Smaller than the wall of room 1 that it touches, so that wall has to be cut around the
	// opening, and foggy, so the portal between them becomes a fog portal.
	Desc.AddRoom(CVec3Dfp32(512, 64, 0), CVec3Dfp32(640, 192, 96), XW_MEDIUM_AIR | XW_MEDIUM_FOG);
	Desc.SetPortalState(0, 1, 1);
	Desc.m_bLightMaps = true;
	Desc.m_bLightVolume = true;
	Desc.m_bOctree = true;
	Desc.m_bSplineBrush = true;
	Desc.m_bSubModel = true;
	return Desc;
}

// ---------------------------------------------------------------------------------
// CBuiltModel
// ---------------------------------------------------------------------------------
CBuiltModel::CBuiltModel() = default;
CBuiltModel::~CBuiltModel() = default;
CBuiltModel::CBuiltModel(const CBuiltModel&) = default;
CBuiltModel& CBuiltModel::operator=(const CBuiltModel&) = default;

int CBuiltModel::LeafAt(const CVec3Dfp32& _Pos) const
{
	// Goes down from the root by the sign of the distance; a point exactly on a plane goes to the
	// front. The step limit ends the walk if the links form a ring, and an index outside the list
	// ends it too; both give 0, which means no leaf.
	int iNode = 1;
	for (size_t Steps = 0; Steps <= m_lNodes.size() && iNode > 0 && iNode < int(m_lNodes.size()); Steps++)
	{
		const CBSP_Node& Node = m_lNodes[size_t(iNode)];
		if (Node.IsLeaf())
			return iNode;
		iNode = m_lPlanes[Node.m_iPlane].Distance(_Pos) < 0 ? Node.m_iNodeBack : Node.m_iNodeFront;
	}
	return 0;
}

std::vector<CEntry> CBuiltModel::Entries() const
{
	// The order of the pushes is the order in the file, and lists that hold nothing optional are
	// left out. The list is made anew on each call, so edits applied to it do not reach the model.
	std::vector<CEntry> lEntries;
	lEntries.push_back(Entry("VERSION", 0x0122, 0));
	lEntries.push_back(RecordEntry("PLANES", m_lPlanes, 0, [](const CPlane3Dfp32& _P, CCFile* _pF) {
		const fp32 l[4] = {_P.n.x, _P.n.y, _P.n.z, _P.d};
		_pF->WriteLE(l, 4);
	}));
	lEntries.push_back(RecordEntry("VERTICES", m_lVertices, 0, [](const CVec3Dfp32& _v, CCFile* _pF) { _pF->WriteLE(_v.k, 3); }));
	lEntries.push_back(RecordEntry("VERTEXINDICES", m_liVertices, 0, [](uint32 _i, CCFile* _pF) { _pF->WriteLE(_i); }));
	const int FaceVersion = m_FaceVersion;
	lEntries.push_back(RecordEntry("FACES", m_lFaces, FaceVersion, [FaceVersion](const CBSP_CoreFace& _F, CCFile* _pF) {
		// The version goes into the second user word and also picks the layout, so the two agree
		// unless Forge changes one of them.
		if (FaceVersion == XW_FACE_VERSION)
			_F.Write(_pF);
		else
			WriteOldFace(_F, _pF, FaceVersion == XW_FACE_VERSION_LEGACY2);
	}));
	lEntries.push_back(RecordEntry("FACEINDICES", m_liFaces, 0, [](uint32 _i, CCFile* _pF) { _pF->WriteLE(_i); }));
	const bool bOldNodes = m_NodeVersion != XW_NODE_VERSION;
	lEntries.push_back(RecordEntry("BSPNODES", m_lNodes, m_NodeVersion, [bOldNodes](const CBSP_Node& _N, CCFile* _pF) {
		_N.Write(_pF);
		// Version 0: the same 16 bytes and two words the loader drops.
		if (bOldNodes)
			_pF->WriteLE(uint32(0x5a5a5a5a));
	}));
	lEntries.push_back(RecordEntry("MAPPINGS", m_lMappings, 0, [](const CXR_PlaneMapping& _M, CCFile* _pF) { _M.Write(_pF); }));
	lEntries.push_back(Entry("SURFACES", m_lspSurfaces.Len(), 0, NTestSupport::WrittenBytes([&](CCFile* _pF) { CXW_Surface::Write(_pF, m_lspSurfaces); })));
	lEntries.push_back(RecordEntry("MEDIUMS", m_lMediums, 0, [](const CXR_MediumDesc& _M, CCFile* _pF) { _M.Write(_pF); }));
	if (!m_lspSplineBrushes.empty())
	{
		CEntry Brushes = Entry("SPLINEBRUSHES", int32(m_lspSplineBrushes.size()), 0);
		// The lambda runs later, when the file is written, so it holds its own list of pointers
		// and does not depend on this model still being there.
		std::vector<TPtr<CSplineBrush>> lspBrushes = m_lspSplineBrushes;
		Brushes.m_SubDir = [lspBrushes](CDataFile& _DFile) {
			for (const TPtr<CSplineBrush>& spBrush : lspBrushes)
			{
				_DFile.BeginEntry("SPLINEBRUSH");
				_DFile.EndEntry(int32(lspBrushes.size()), 0);
				_DFile.BeginSubDir();
				spBrush->Write(&_DFile);
				_DFile.EndSubDir();
			}
		};
		lEntries.push_back(Brushes);
	}
	if (!m_lPortalLeaves.empty())
	{
		// Version 0x0100 records lack the light-volume and last-half words that follow
		// the version word of 0x0200; PORTALLEAVES holds them without the version word.
		const int LeafVersion = m_PortalLeafVersion;
		lEntries.push_back(RecordEntry(LeafVersion ? "PORTALLEAVES2" : "PORTALLEAVES", m_lPortalLeaves, 0,
			[LeafVersion](const CBSP_PortalLeaf& _L, CCFile* _pF) {
				if (LeafVersion == XW_PORTALLEAF_VERSION)
					return _L.Write(_pF);
				// The record is written in full to memory and its first 6 bytes, three 16-bit
				// words, are cut off. The version word is then put back on its own if the version
				// is not 0.
				const std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pLeaf) { _L.Write(_pLeaf); });
				if (LeafVersion)
					_pF->WriteLE(int16(LeafVersion));
				_pF->Write(Bytes.data() + 6, mint(Bytes.size() - 6));
			}));
	}
	if (!m_lPortals.empty())
	{
		// The portal lists, the visibility rows and the fog records are written only if there is a
		// portal, so a world of one room has none of them.
		lEntries.push_back(RecordEntry("PORTALS", m_lPortals, 0, [](const CBSP_Portal& _P, CCFile* _pF) { _P.Write(_pF); }));
		lEntries.push_back(RecordEntry("PORTALINDICES", m_liPortals, 0, [](uint16 _i, CCFile* _pF) { _pF->WriteLE(_i); }));
		if (!m_lPVS.empty())
			lEntries.push_back(Entry("PVS", int32(m_lPVS.size()), 0x0200, m_lPVS));
		if (!m_lFogPortals.empty())
		{
			lEntries.push_back(RecordEntry("FOGPORTALS", m_lFogPortals, 0, [](const CFogPortalRec& _P, CCFile* _pF) {
				const int32 l[4] = {_P.m_iVertices, _P.m_nVertices, _P.m_iFaces, _P.m_nFaces};
				_pF->WriteLE(l, 4);
			}));
			lEntries.push_back(RecordEntry("FOGPORTALFACES", m_lFogPortalFaces, 0, [](const CFogPortalFaceRec& _F, CCFile* _pF) {
				_pF->WriteLE(_F.m_iiVertices);
				_pF->WriteLE(_F.m_nVertices);
			}));
		}
	}
	if (!m_liLightNormals.empty())
		lEntries.push_back(RecordEntry("LIGHTNORMALINDX", m_liLightNormals, 0, [](uint32 _i, CCFile* _pF) { _pF->WriteLE(_i); }));
	if (!m_lLightMapInfo.empty())
	{
		if (m_bOldLightMapInfos)
			lEntries.push_back(RecordEntry("LIGHTMAPINFO", m_lLightMapInfo, 0, WriteOldLightMapInfo));
		else
			lEntries.push_back(RecordEntry("LIGHTMAPINFO2", m_lLightMapInfo, 0, [](const CBSP_LightMapInfo& _I, CCFile* _pF) { _I.Write(_pF); }));
		// The light-map pixels go out in one of three forms, while the infos and clusters around
		// them are written in each case.
		if (m_LightMapEntry == CWorldDesc::LIGHTMAPS_TEXTURES)
		{
			// A texture container's image list (its texture records without a
			// directory, as the world compiler writes it), one texture per cluster, made
			// when the file is written (a container needs the texture context).
			CEntry Textures = Entry("LIGHTMAPS3", 0, 0);
			TList_Vector<TPtr<CImage>> lspClusters = m_lspClusterImages;
			Textures.m_SubDir = [lspClusters](CDataFile& _DFile) {
				spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
				for (int i = 0; i < lspClusters.Len(); i++)
					spTC->AddTexture(lspClusters[i], CTC_TextureProperties(), 1, CStr("LIGHTMAP%d", i));
				_DFile.BeginEntry("IMAGELIST");
				_DFile.EndEntry(0, 0);
				_DFile.BeginSubDir();
				spTC->WriteImageList(&_DFile);
				_DFile.EndSubDir();
			};
			lEntries.push_back(Textures);
		}
		else if (m_LightMapEntry == CWorldDesc::LIGHTMAPS_IMAGES)
		{
			TList_Vector<TPtr<CImage>> lspMaps = m_lspLightMapImages;
			// Capturing by reference is fine here because the bytes are made before the call
			// returns, unlike the directory lambda above, which runs later.
			lEntries.push_back(Entry("LIGHTMAPS", lspMaps.Len(), 0, NTestSupport::WrittenBytes([&](CCFile* _pF) {
				for (int i = 0; i < lspMaps.Len(); i++)
					lspMaps[i]->Write(_pF);
			})));
		}
		else if (m_spLightMaps)
			lEntries.push_back(Entry("LIGHTMAPS2", m_spLightMaps->GetNumLightMaps(), m_spLightMaps->m_lData.Len(),
				NTestSupport::WrittenBytes([&](CCFile* _pF) { m_spLightMaps->Write(_pF); })));
		lEntries.push_back(RecordEntry("LIGHTMAPCLUSTERS2", m_lspLMClusters, 0, [](const TPtr<CXW_LMCluster>& _spC, CCFile* _pF) { _spC->Write(_pF); }));
	}
	if (!m_lLightVolumeInfo.empty())
	{
		lEntries.push_back(RecordEntry("LIGHTVOLUMEINFO", m_lLightVolumeInfo, 0, [](const CBSP_LightVolumeInfo& _I, CCFile* _pF) { _I.Write(_pF); }));
		const int GridVersion = m_LightGridVersion;
		lEntries.push_back(RecordEntry("LIGHTVOLUMES", m_lLightVolume, GridVersion, [GridVersion](const CXR_LightGridPoint& _P, CCFile* _pF) {
			// The packed form takes 4 bytes a point and loses the low bits of each field, so
			// points read back from it are not equal to the model's.
			if (GridVersion == XR_LIGHTGRIDPOINT_VERSION_PACKED)
				_pF->WriteLE(QuantisedGridPoint(_P));
			else
				_P.Write(_pF, XR_LIGHTGRIDPOINT_VERSION); // versions below share the full form
		}));
	}
	if (m_spOcttree)
	{
		// The octree writes its own entry and directory.
		CEntry Tree = Entry("LIGHTOCTTREE", XW_LIGHTOCTTREE_VERSION, 0);
		TPtr<CBSP_LightOcttree> spTree = m_spOcttree;
		Tree.m_Write = [spTree](CDataFile& _DFile) { spTree->Write(&_DFile); };
		lEntries.push_back(Tree);
	}
	if (!m_lLightVertexInfos.empty())
	{
		lEntries.push_back(RecordEntry("LIGHTVERTINFO", m_lLightVertexInfos, 0, [](const std::array<int32, 4>& _I, CCFile* _pF) { _pF->WriteLE(_I.data(), 4); }));
		lEntries.push_back(RecordEntry("LIGHTVERTICES", m_lLightVertices, 0, [](uint32 _c, CCFile* _pF) { _pF->WriteLE(_c); }));
	}
	return lEntries;
}

// ---------------------------------------------------------------------------------
// CWorldFixture
// ---------------------------------------------------------------------------------
CWorldFixture::CWorldFixture(const CWorldDesc& _Desc)
{
	// The list gets its final size before any builder is made. Builders keep a reference to their
	// model, and growing the list later would move it.
	m_lModels.resize(_Desc.m_bSubModel ? 2 : 1);
	CWorldBuilder World(m_lModels[0], _Desc);
	World.Build();
	// The order is part of the format: faces were built with surface 0 for walls and 1 for floors.
	m_lModels[0].m_lspSurfaces.Add(MakeSurface("FIXTURE_WALL"));
	m_lModels[0].m_lspSurfaces.Add(MakeSurface("FIXTURE_FLOOR"));
	if (_Desc.m_bSubModel)
	{
		// A 32-unit box in the middle of room 0.
		const CRoomDesc& Room = _Desc.m_lRooms[0];
		// For a room 0 of 256 x 256 x 128 the centre is (128, 128, 64) and the box runs from (112,
		// 112, 48) to (144, 144, 80).
		const CVec3Dfp32 Centre = (Room.m_Min + Room.m_Max) * 0.5f;
		BuildSubModel(m_lModels[1], Centre - CVec3Dfp32(16, 16, 16), Centre + CVec3Dfp32(16, 16, 16));
		m_lModels[1].m_lspSurfaces.Add(MakeSurface("FIXTURE_WALL"));
	}
}

CWorldFixture& CWorldFixture::Omit(const char* _pName, int _iModel)
{
	// An edit is only noted here and applied by Entries. The third value is its kind: 0 removes, 1
	// changes, 2 inserts. Returning the fixture lets calls be chained.
	m_lEdits.push_back({_iModel, _pName, 0, nullptr, CEntry()});
	return *this;
}

CWorldFixture& CWorldFixture::Forge(const char* _pName, std::function<void(CEntry&)> _f, int _iModel)
{
	m_lEdits.push_back({_iModel, _pName, 1, std::move(_f), CEntry()});
	return *this;
}

CWorldFixture& CWorldFixture::Insert(const CEntry& _Entry, const char* _pBefore, int _iModel)
{
	// The name kept is that of the entry to insert before, not that of the new one.
	m_lEdits.push_back({_iModel, _pBefore, 2, nullptr, _Entry});
	return *this;
}

std::vector<CEntry> CWorldFixture::Entries(int _iModel) const
{
	// A model number outside the list raises std::out_of_range through at().
	std::vector<CEntry> lEntries = m_lModels.at(size_t(_iModel)).Entries();
	// Edits are applied in the order they were made, each on the result of the one before: a
	// change made after removing the same name finds nothing. Removing and changing reach all
	// entries of that name. An insertion goes before the first match, or to the end when there is
	// none.
	for (const CEdit& Edit : m_lEdits)
	{
		if (Edit.m_iModel != _iModel)
			continue;
		auto Named = [&](const CEntry& _E) { return _E.m_Name == Edit.m_Name; };
		if (Edit.m_Kind == 0)
			lEntries.erase(std::remove_if(lEntries.begin(), lEntries.end(), Named), lEntries.end());
		else if (Edit.m_Kind == 1)
		{
			for (CEntry& E : lEntries)
				if (Named(E))
					Edit.m_Forge(E);
		}
		else
			lEntries.insert(std::find_if(lEntries.begin(), lEntries.end(), Named), Edit.m_Inserted);
	}
	return lEntries;
}

void CWorldFixture::WriteModel(CDataFile& _DFile, int _iModel) const
{
	for (const CEntry& E : Entries(_iModel))
	{
		// Such an entry writes its own name, data and directory, so its user words and bytes here
		// never reach the file. The name still lets edits find it.
		if (E.m_Write)
		{
			E.m_Write(_DFile);
			continue;
		}
		_DFile.BeginEntry(E.m_Name.c_str());
		if (!E.m_Data.empty())
			_DFile.GetFile()->Write(E.m_Data.data(), mint(E.m_Data.size()));
		// The entry is closed before its directory is opened, and the directory then belongs to
		// the entry just closed. An entry without bytes is written all the same, with its user
		// words.
		_DFile.EndEntry(E.m_UserData, E.m_UserData2);
		if (E.m_SubDir)
		{
			_DFile.BeginSubDir();
			E.m_SubDir(_DFile);
			_DFile.EndSubDir();
		}
	}
}

void CWorldFixture::Write(const std::string& _Path) const
{
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	// The outer entry carries the number of models, and its directory holds one BSPMODEL per
	// model, in list order. Each BeginSubDir needs its EndSubDir before the next entry on the
	// level above.
	DFile.BeginEntry("BSPMODELS");
	DFile.EndEntry(int32(m_lModels.size()), 0);
	DFile.BeginSubDir();
	for (size_t i = 0; i < m_lModels.size(); i++)
	{
		DFile.BeginEntry("BSPMODEL");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		WriteModel(DFile, int(i));
		DFile.EndSubDir();
	}
	DFile.EndSubDir();
	DFile.Close();
}

// ---------------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------------
std::vector<std::string> CWorldFixture::Checks(const CBuiltModel& _M)
{
	// An empty result means no fault was found. The texts stop at 32, so one broken list does not
	// flood the output.
	std::vector<std::string> lFaults;
	auto Fault = [&](const std::string& _Text) {
		if (lFaults.size() < 32)
			lFaults.push_back(_Text);
	};
	const int nNodes = int(_M.m_lNodes.size());
	if (nNodes < 2)
		return {"no root node"};

	// Parent links against child links; every node but 0 reached once from the root.
	std::vector<int> lReached(size_t(nNodes), 0);
	std::vector<int> lStack = {1};
	if (_M.m_lNodes[1].m_iNodeParent != 0)
		Fault("the root has a parent");
	while (!lStack.empty())
	{
		const int iNode = lStack.back();
		lStack.pop_back();
		// The range tests come first and protect the index. The increment marks the first visit
		// and reports a second one; going on without following the children also ends the walk
		// when links form a ring.
		if (iNode <= 0 || iNode >= nNodes || lReached[size_t(iNode)]++)
		{
			Fault("node " + std::to_string(iNode) + " is outside the tree or reached twice");
			continue;
		}
		const CBSP_Node& Node = _M.m_lNodes[size_t(iNode)];
		if (Node.IsLeaf())
			continue;
		if (Node.m_iPlane >= _M.m_lPlanes.size())
			Fault("node " + std::to_string(iNode) + " names a plane past the list");
		for (int iChild : {int(Node.m_iNodeFront), int(Node.m_iNodeBack)})
		{
			if (iChild > 0 && iChild < nNodes && _M.m_lNodes[size_t(iChild)].m_iNodeParent != iNode)
				Fault("node " + std::to_string(iChild) + " does not name its parent " + std::to_string(iNode));
			// Pushed even when out of range or 0, so that a bad child is reported when it is taken
			// off the stack.
			lStack.push_back(iChild);
		}
	}
	for (int i = 1; i < nNodes; i++)
		if (!lReached[size_t(i)])
			Fault("node " + std::to_string(i) + " is not in the tree");
	// The tests below walk the tree and follow parents without bounds of their own, so they must
	// not run on a broken one.
	if (!lFaults.empty())
		return lFaults;

	// Random points: one leaf, every plane up to the root agrees, and the leaf is the
	// room around the point (or solid outside all rooms).
	CVec3Dfp32 Min(-256, -256, -256), Max(256, 256, 256);
	// Grows the sampled box to 64 units past the rooms on each side, so some points fall into the
	// solid around them as well.
	for (const CBox3Dfp32& Box : _M.m_lRoomBoxes)
		for (int a = 0; a < 3; a++)
		{
			Min.k[a] = std::min(Min.k[a], Box.m_Min.k[a] - 64);
			Max.k[a] = std::max(Max.k[a], Box.m_Max.k[a] + 64);
		}
	// A fixed seed gives the same points on each run, so a failure can be repeated.
	uint32 Seed = 12345;
	auto Random = [&Seed]() {
		Seed = Seed * 1103515245u + 12345u;
		return fp32((Seed >> 8) & 0xffff) / 65535.0f;
	};
	for (int n = 0; n < 2000; n++)
	{
		CVec3Dfp32 p;
		for (int a = 0; a < 3; a++)
			p.k[a] = Min.k[a] + (Max.k[a] - Min.k[a]) * Random() + 0.37f;
		const int iLeaf = _M.LeafAt(p);
		if (iLeaf <= 0)
		{
			Fault("a point reaches no leaf");
			continue;
		}
		// Climbs from the leaf to the root and asks at each split whether the point's side is the
		// child it came from. The parent 0 ends the climb.
		for (int iChild = iLeaf, iParent = _M.m_lNodes[size_t(iLeaf)].m_iNodeParent; iParent;
			 iChild = iParent, iParent = _M.m_lNodes[size_t(iParent)].m_iNodeParent)
		{
			const CBSP_Node& Parent = _M.m_lNodes[size_t(iParent)];
			const int iSide = _M.m_lPlanes[Parent.m_iPlane].Distance(p) < 0 ? Parent.m_iNodeBack : Parent.m_iNodeFront;
			if (iSide != iChild)
				Fault("node " + std::to_string(iParent) + " disagrees with the path to leaf " + std::to_string(iLeaf));
		}
		// Stays -1 for a point in no room, which then has to be in solid: medium 0 and no
		// structure flag.
		int iExpected = -1;
		for (size_t r = 0; r < _M.m_lRoomBoxes.size(); r++)
		{
			const CBox3Dfp32& Box = _M.m_lRoomBoxes[r];
			if (p.x > Box.m_Min.x && p.x < Box.m_Max.x && p.y > Box.m_Min.y && p.y < Box.m_Max.y && p.z > Box.m_Min.z &&
				p.z < Box.m_Max.z)
				iExpected = _M.m_liRoomNode[r];
		}
		if (!_M.m_lRoomBoxes.empty())
		{
			const bool bSolid = iExpected < 0;
			if (bSolid ? (_M.m_lNodes[size_t(iLeaf)].m_iMedium != 0 || (_M.m_lNodes[size_t(iLeaf)].m_Flags & XW_NODE_STRUCTURE))
					   : iLeaf != iExpected)
				Fault("a point reaches leaf " + std::to_string(iLeaf) + " instead of " + (bSolid ? "solid" : std::to_string(iExpected)));
		}
	}

	// Portals: on their planes, between their two leaves.
	const int nLeaves = int(_M.m_lPortalLeaves.size());
	// Turns a tree node into its portal-leaf number, or -1 if the node is out of range, is not a
	// structure leaf or names a portal leaf past the list.
	auto LeafOf = [&](int _iNode) {
		if (_iNode <= 0 || _iNode >= nNodes)
			return -1;
		const CBSP_Node& Node = _M.m_lNodes[size_t(_iNode)];
		const bool bStructure = (Node.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
		return bStructure && Node.m_iPortalLeaf < nLeaves ? int(Node.m_iPortalLeaf) : -1;
	};
	for (size_t p = 0; p < _M.m_lPortals.size(); p++)
	{
		const CBSP_Portal& Portal = _M.m_lPortals[p];
		const std::string Name = "portal " + std::to_string(p);
		if (Portal.m_iPlane >= _M.m_lPlanes.size() || Portal.m_nVertices < 3 ||
			size_t(Portal.m_iiVertices) + Portal.m_nVertices > _M.m_liVertices.size())
		{
			Fault(Name + " names a plane or vertices past the lists");
			continue;
		}
		const CPlane3Dfp32& Plane = _M.m_lPlanes[Portal.m_iPlane];
		// A hundredth of a unit is allowed for rounding.
		for (int k = 0; k < Portal.m_nVertices; k++)
			if (std::fabs(Plane.Distance(_M.m_lVertices[_M.m_liVertices[size_t(Portal.m_iiVertices + k)]])) > 0.01f)
				Fault(Name + " has a vertex off its plane");
		const int iFront = LeafOf(Portal.m_iNodeFront), iBack = LeafOf(Portal.m_iNodeBack);
		if (iFront < 0 || iBack < 0)
		{
			Fault(Name + " does not lie between two structure leaves");
			continue;
		}
		CVec3Dfp32 FrontCentre, BackCentre;
		_M.m_lPortalLeaves[size_t(iFront)].m_BoundBox.GetCenter(FrontCentre);
		_M.m_lPortalLeaves[size_t(iBack)].m_BoundBox.GetCenter(BackCentre);
		if (!(Plane.Distance(FrontCentre) > 0 && Plane.Distance(BackCentre) < 0))
			Fault(Name + "'s nodes are not on opposite sides (front in front)");
		// Tests that both leaves list the portal; the loop over the leaves further down tests the
		// reverse, that a listed portal touches the leaf.
		for (int iLeaf : {iFront, iBack})
		{
			const CBSP_PortalLeaf& Leaf = _M.m_lPortalLeaves[size_t(iLeaf)];
			bool bListed = false;
			for (int i = 0; i < Leaf.m_nPortals && size_t(Leaf.m_iiPortals + i) < _M.m_liPortals.size(); i++)
				bListed |= _M.m_liPortals[size_t(Leaf.m_iiPortals + i)] == p;
			if (!bListed)
				Fault(Name + " is missing from the list of leaf " + std::to_string(iLeaf));
		}
	}
	for (int l = 0; l < nLeaves; l++)
	{
		const CBSP_PortalLeaf& Leaf = _M.m_lPortalLeaves[size_t(l)];
		for (int i = 0; i < Leaf.m_nPortals; i++)
		{
			const size_t ii = size_t(Leaf.m_iiPortals + i);
			if (ii >= _M.m_liPortals.size() || _M.m_liPortals[ii] >= _M.m_lPortals.size())
			{
				Fault("leaf " + std::to_string(l) + " lists portals past the lists");
				// One text per leaf is enough here, as the rest of its run would most likely be
				// past the lists too.
				break;
			}
			const CBSP_Portal& Portal = _M.m_lPortals[_M.m_liPortals[ii]];
			if (LeafOf(Portal.m_iNodeFront) != l && LeafOf(Portal.m_iNodeBack) != l)
				Fault("leaf " + std::to_string(l) + " lists portal " + std::to_string(_M.m_liPortals[ii]) + " that does not touch it");
		}
	}

	// Visibility rows.
	if (!_M.m_lPVS.empty())
	{
		const int RowSize = _M.PVSRowSize();
		if (_M.m_lPVS.size() != size_t(RowSize * nLeaves))
			Fault("PVS of " + std::to_string(_M.m_lPVS.size()) + " bytes for " + std::to_string(nLeaves) + " rows of " + std::to_string(RowSize));
		// A bit past the end of the data reads as not seen, so a list that is too short gives
		// faults instead of a bad read.
		auto Sees = [&](int _i, int _j) {
			const size_t Byte = size_t(_M.m_lPortalLeaves[size_t(_i)].m_iPVS) + size_t(_j >> 3);
			return Byte < _M.m_lPVS.size() && (_M.m_lPVS[Byte] >> (_j & 7)) & 1;
		};
		for (int i = 0; i < nLeaves; i++)
		{
			if (_M.m_lPortalLeaves[size_t(i)].m_iPVS != i * RowSize)
				Fault("leaf " + std::to_string(i) + "'s PVS row is not at " + std::to_string(i * RowSize));
			if (!Sees(i, i))
				Fault("leaf " + std::to_string(i) + " does not see itself");
			// Each pair is met from both sides, so one that does not match is reported twice.
			for (int j = 0; j < nLeaves; j++)
				if (Sees(i, j) != Sees(j, i))
					Fault("the PVS of leaves " + std::to_string(i) + " and " + std::to_string(j) + " is not symmetric");
		}
	}
	return lFaults;
}
} // namespace NWorldFixture
