// Face enumeration of the BSP model on hand-made trees: the box, sphere and all-faces
// walks with their filters, capacities and structure ids, the tag bookkeeping (no
// enumeration leaves a tag), and random boxes and spheres against a per-leaf check
// that climbs the parent links instead of walking the tree.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "BSPModelTestSupport.h"
#include "TraceBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using NTestSupport::RaisedOf;

namespace
{
// Builds the lists of a model: planes, quads (four vertices each), nodes and leaves.
class CTreeBuilder
{
public:
	std::vector<CPlane3Dfp32> m_lPlanes{CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0)}; // 0: placeholder
	std::vector<CVec3Dfp32> m_lVertices;
	std::vector<uint16> m_liVertices;
	std::vector<CBSP_Face> m_lFaces;
	std::vector<uint16> m_liFaces;
	std::vector<CBSP_Node> m_lNodes{CBSP_Node()}; // 0: none
	std::vector<CXR_MediumDesc> m_lMediums;

	int Plane(const CVec3Dfp32& _n, fp32 _d)
	{
		m_lPlanes.push_back(CPlane3Dfp32(_n, _d));
		return int(m_lPlanes.size()) - 1;
	}
	// A quad over [x0, x1] x [y0, y1] at height z on plane _iPlane.
	int Quad(fp32 _x0, fp32 _x1, fp32 _y0, fp32 _y1, fp32 _z, int _iPlane, int _Flags = XW_FACE_VISIBLE, int _iMedium = 0)
	{
		CBSP_Face Face;
		Face.m_iiVertices = uint32(m_liVertices.size());
		Face.m_nVertices = 4;
		Face.m_iPlane = uint16(_iPlane);
		Face.m_Flags = uint16(_Flags);
		Face.m_iMedium = uint16(_iMedium);
		const CVec3Dfp32 lCorners[4] = {CVec3Dfp32(_x0, _y0, _z), CVec3Dfp32(_x1, _y0, _z), CVec3Dfp32(_x1, _y1, _z), CVec3Dfp32(_x0, _y1, _z)};
		for (const CVec3Dfp32& v : lCorners)
		{
			m_liVertices.push_back(uint16(m_lVertices.size()));
			m_lVertices.push_back(v);
		}
		m_lFaces.push_back(Face);
		return int(m_lFaces.size()) - 1;
	}
	int Split(int _iPlane)
	{
		CBSP_Node Node;
		Node.m_iPlane = uint16(_iPlane);
		m_lNodes.push_back(Node);
		return int(m_lNodes.size()) - 1;
	}
	// A leaf with these faces; a structure leaf when _iPortalLeaf >= 0.
	int Leaf(const std::vector<int>& _liFaces, int _iPortalLeaf = -1)
	{
		CBSP_Node Node;
		Node.m_nFaces = uint16(_liFaces.size());
		Node.m_iiFaces = uint32(m_liFaces.size());
		for (int iFace : _liFaces)
			m_liFaces.push_back(uint16(iFace));
		if (_iPortalLeaf >= 0)
		{
			Node.m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
			Node.m_iPortalLeaf = uint16(_iPortalLeaf);
		}
		m_lNodes.push_back(Node);
		return int(m_lNodes.size()) - 1;
	}
	void Link(int _iNode, int _iFront, int _iBack)
	{
		m_lNodes[_iNode].m_iNodeFront = uint16(_iFront);
		m_lNodes[_iNode].m_iNodeBack = uint16(_iBack);
		m_lNodes[_iFront].m_iNodeParent = uint16(_iNode);
		m_lNodes[_iBack].m_iNodeParent = uint16(_iNode);
	}

	template <class TList, class T>
	static void Fill(TList& _List, const std::vector<T>& _lFrom)
	{
		_List.SetLen(int(_lFrom.size()));
		for (size_t i = 0; i < _lFrom.size(); i++)
			_List[int(i)] = _lFrom[i];
	}
	// Fills the model's lists and sizes the tag arrays as loading does.
	void Into(CXR_Model_BSP& _Model) const
	{
		Fill(_Model.m_lPlanes, m_lPlanes);
		Fill(_Model.m_lVertices, m_lVertices);
		Fill(_Model.m_liVertices, m_liVertices);
		Fill(_Model.m_lFaces, m_lFaces);
		Fill(_Model.m_liFaces, m_liFaces);
		Fill(_Model.m_lNodes, m_lNodes);
		Fill(_Model.m_lMediums, m_lMediums);
		const int nFaces = int(m_lFaces.size());
		_Model.m_lFaceTagBits.SetLen((nFaces + 31) / 8);
		for (int i = 0; i < _Model.m_lFaceTagBits.Len(); i++)
			_Model.m_lFaceTagBits[i] = 0;
		_Model.m_liFaceTagged.SetLen(nFaces);
	}
};

bool NoTagLeft(CXR_Model_BSP& _Model)
{
	for (int i = 0; i < _Model.m_lFaceTagBits.Len(); i++)
		if (_Model.m_lFaceTagBits[i])
			return false;
	return CXR_Model_BSP::ms_nFaceTagged == 0;
}

std::vector<int> Listed(const uint16* _piFaces, int _n)
{
	return std::vector<int>(_piFaces, _piFaces + _n);
}

// The tree of most cases: x = 0 splits back leaf L3 from node 2, x = 10 splits node 2
// into L5 (0 <= x < 10, structure leaf 7) and L4 (x >= 10, structure leaf 8). Face S
// lies in all three leaves. Faces stand on z = 0; the query boxes start at z = 0.
class EnumFaces : public ::testing::Test
{
protected:
	enum
	{
		A, S, C, D, E, F, B, NFACES
	};
	static constexpr int FLAG_MARK = 0x4000;
	NTestSupport::CRenderEnv m_Env; // the model registers in the VB context
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	CXR_Model_BSP& m_Model = *m_spModel;
	uint16 m_liOut[64];
	uint16 m_liStructures[64];

	void SetUp() override
	{
		CTreeBuilder T;
		CXR_MediumDesc Air, Water;
		Air.m_MediumFlags = XW_MEDIUM_AIR;
		Water.m_MediumFlags = XW_MEDIUM_LIQUID;
		T.m_lMediums = {Air, Water};
		const int pX0 = T.Plane(CVec3Dfp32(1, 0, 0), 0);
		const int pX10 = T.Plane(CVec3Dfp32(1, 0, 0), -10);
		const int pFloor = T.Plane(CVec3Dfp32(0, 0, -1), 0);         // the box is behind it
		const int pTouch = T.Plane(CVec3Dfp32(0, 0, 1), 0.0005f);    // the box touches it within 0.001
		const int pAbove = T.Plane(CVec3Dfp32(0, 0, 1), 0.002f);     // the box is in front of it
		EXPECT_EQ(T.Quad(-9, -1, 0, 10, 0, pFloor), A);
		EXPECT_EQ(T.Quad(-5, 15, 0, 10, 0, pFloor), S);
		EXPECT_EQ(T.Quad(1, 9, 0, 10, 0, pTouch, XW_FACE_VISIBLE | FLAG_MARK), C);
		EXPECT_EQ(T.Quad(1, 9, 0, 10, 0, pAbove), D);
		EXPECT_EQ(T.Quad(1, 9, 0, 10, 0, pFloor, XW_FACE_PHYSICAL, 1), E);
		EXPECT_EQ(T.Quad(1, 9, 50, 60, 0, pFloor), F); // outside the boxes' y range
		EXPECT_EQ(T.Quad(11, 19, 0, 10, 0, pFloor, XW_FACE_VISIBLE | FLAG_MARK), B);
		const int n1 = T.Split(pX0);
		const int n2 = T.Split(pX10);
		const int l3 = T.Leaf({A, S});
		const int l4 = T.Leaf({S, B}, 8);
		const int l5 = T.Leaf({S, C, D, E, F}, 7);
		T.Link(n1, n2, l3);
		T.Link(n2, l4, l5);
		T.Into(m_Model);
		CXR_Model_BSP::ms_nFaceTagged = 0;
	}

	int Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _Filter = 0, int _Medium = 0, int _FaceFlags = 0,
		int _Max_ = 64)
	{
		return m_Model.EnumFaces_Box(1, m_liOut, _Max_, _Filter, _Medium, _FaceFlags, CBox3Dfp32(_Min, _Max), m_liStructures);
	}
};
} // namespace

TEST_F(EnumFaces, BoxCases)
{
	const CVec3Dfp32 Lo(-20, 0, 0), Hi(20, 10, 5);
	const struct
	{
		const char* m_pWhat;
		CVec3Dfp32 m_Min, m_Max;
		int m_Filter, m_Medium, m_FaceFlags;
		std::vector<int> m_lExpected;
	} lCases[] = {
		// S is met in three leaves and written once; D's plane has the box in front.
		{"filter 0", Lo, Hi, 0, 0, 0, {A, S, C, E, F, B}},
		{"vertex bounds", Lo, Hi, 1, 0, 0, {A, S, C, E, B}},
		{"face flags", Lo, Hi, 2, 0, FLAG_MARK, {C, B}},
		{"medium", Lo, Hi, 4, XW_MEDIUM_LIQUID, 0, {E}},
		{"all filters", Lo, Hi, 7, XW_MEDIUM_AIR, XW_FACE_PHYSICAL, {}},
		{"middle leaf only", CVec3Dfp32(2, 0, 0), CVec3Dfp32(8, 10, 5), 0, 0, 0, {S, C, E, F}},
		{"within 0.001 of x = 0", CVec3Dfp32(-0.0005f, 0, 0), CVec3Dfp32(8, 10, 5), 0, 0, 0, {A, S, C, E, F}},
		{"0.002 from x = 0", CVec3Dfp32(0.002f, 0, 0), CVec3Dfp32(8, 10, 5), 0, 0, 0, {S, C, E, F}},
		{"within 0.001 of x = 10", CVec3Dfp32(2, 0, 0), CVec3Dfp32(9.9995f, 10, 5), 0, 0, 0, {S, C, E, F, B}},
		{"box above the touching plane", CVec3Dfp32(2, 0, 0.01f), CVec3Dfp32(8, 10, 5), 0, 0, 0, {S, E, F}},
	};
	for (const auto& Case : lCases)
	{
		const int n = Box(Case.m_Min, Case.m_Max, Case.m_Filter, Case.m_Medium, Case.m_FaceFlags);
		EXPECT_EQ(Listed(m_liOut, n), Case.m_lExpected) << Case.m_pWhat;
		EXPECT_TRUE(NoTagLeft(m_Model)) << Case.m_pWhat;
	}
}

TEST_F(EnumFaces, BoxStructureIdsAndFullList)
{
	// Every face carries the structure leaf last passed: none before L5.
	int n = Box(CVec3Dfp32(-20, 0, 0), CVec3Dfp32(20, 10, 5));
	ASSERT_EQ(n, 6);
	EXPECT_EQ(Listed(m_liStructures, n), (std::vector<int>{0, 0, 7, 7, 7, 8}));

	// Room for three: each further passing face reports and is left out.
	NTestSupport::CTraceBuffer Trace;
	n = Box(CVec3Dfp32(-20, 0, 0), CVec3Dfp32(20, 10, 5), 0, 0, 0, 3);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{A, S, C}));
	std::string Text = Trace.Text();
	int nReports = 0;
	for (size_t i = Text.find("MRTC Assert: EnumFaces_Box_r\n"); i != std::string::npos; i = Text.find("MRTC Assert: EnumFaces_Box_r\n", i + 1))
		nReports++;
	EXPECT_EQ(nReports, 3);
	EXPECT_TRUE(NoTagLeft(m_Model));

	// Without a parallel list the ids are not written.
	n = m_Model.EnumFaces_Box(1, m_liOut, 64, 0, 0, 0, CBox3Dfp32(CVec3Dfp32(2, 0, 0), CVec3Dfp32(8, 10, 5)), nullptr);
	EXPECT_EQ(n, 4);
}

TEST_F(EnumFaces, SphereCases)
{
	// The sphere form has no vertex-bounds test and no plane rejection beyond |d| < r.
	const CVec3Dfp32 c(5, 5, 0);
	int n = m_Model.EnumFaces_Sphere(1, m_liOut, 64, 1, 0, 0, c, 1.0f, m_liStructures);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{S, C, D, E, F}));
	EXPECT_EQ(Listed(m_liStructures, n), (std::vector<int>{7, 7, 7, 7, 7}));
	// The tags stay for the caller until it untags.
	EXPECT_FALSE(NoTagLeft(m_Model));
	n = m_Model.EnumFaces_Sphere(1, m_liOut, 64, 0, 0, 0, c, 1.0f, nullptr);
	EXPECT_EQ(n, 0);
	m_Model.EnumFaces_Untag();
	EXPECT_TRUE(NoTagLeft(m_Model));

	const struct
	{
		const char* m_pWhat;
		CVec3Dfp32 m_Centre;
		fp32 m_Radius;
		int m_Filter, m_Medium, m_FaceFlags, m_Max;
		std::vector<int> m_lExpected;
		bool m_bFull;
	} lCases[] = {
		{"face flags", c, 1.0f, 2, 0, FLAG_MARK, 64, {C}, false},
		{"medium", c, 1.0f, 4, XW_MEDIUM_LIQUID, 0, 64, {E}, false},
		{"radius below the touching plane", c, 0.0004f, 0, 0, 0, 64, {S, E, F}, false},
		// d = 1 from x = 0 is not below r = 1: the back leaf stays out (strict).
		{"strict split test", CVec3Dfp32(1, 5, 0), 1.0f, 0, 0, 0, 64, {S, C, D, E, F}, false},
		{"both sides", CVec3Dfp32(0.5f, 5, 0), 1.0f, 0, 0, 0, 64, {A, S, C, D, E, F}, false},
		{"full list stops the leaf", c, 1.0f, 0, 0, 0, 2, {S, C}, true},
	};
	for (const auto& Case : lCases)
	{
		n = m_Model.EnumFaces_Sphere(1, m_liOut, Case.m_Max, Case.m_Filter, Case.m_Medium, Case.m_FaceFlags,
			Case.m_Centre, Case.m_Radius, nullptr);
		EXPECT_EQ(Listed(m_liOut, n), Case.m_lExpected) << Case.m_pWhat;
		EXPECT_EQ(CXR_Model_BSP::ms_EnumFaces.m_bFull, Case.m_bFull) << Case.m_pWhat;
		m_Model.EnumFaces_Untag();
		EXPECT_TRUE(NoTagLeft(m_Model)) << Case.m_pWhat;
	}
}

TEST_F(EnumFaces, AllFacesOnceUntilUntagged)
{
	int n = m_Model.EnumFaces_All(1, m_liOut, 64);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{A, S, C, D, E, F, B}));
	EXPECT_FALSE(CXR_Model_BSP::ms_EnumFaces.m_bFull);
	EXPECT_EQ(m_Model.EnumFaces_All(1, m_liOut, 64), 0);
	m_Model.EnumFaces_Untag();
	EXPECT_TRUE(NoTagLeft(m_Model));

	// A full list stops the leaf; the faces not written stay untagged for the next call.
	n = m_Model.EnumFaces_All(1, m_liOut, 3);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{A, S, C}));
	EXPECT_TRUE(CXR_Model_BSP::ms_EnumFaces.m_bFull);
	n = m_Model.EnumFaces_All(1, m_liOut, 64);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{D, E, F, B}));
	m_Model.EnumFaces_Untag();

	// From a subtree: node 2 holds L5 and L4.
	n = m_Model.EnumFaces_All(2, m_liOut, 64);
	EXPECT_EQ(Listed(m_liOut, n), (std::vector<int>{S, C, D, E, F, B}));
	m_Model.EnumFaces_Untag();
	EXPECT_EQ(m_Model.EnumFaces_All(0, m_liOut, 64), 0);
}

TEST_F(EnumFaces, RefusedTreesLeaveNoTag)
{
	const CBox3Dfp32 Box(CVec3Dfp32(-20, 0, 0), CVec3Dfp32(20, 10, 5));
	const std::function<void()> lCalls[] = {
		[&] { m_Model.EnumFaces_Box(1, m_liOut, 64, 0, 0, 0, Box, nullptr); },
		[&] { m_Model.EnumFaces_Sphere(1, m_liOut, 64, 0, 0, 0, CVec3Dfp32(5, 5, 0), 100.0f, nullptr); },
		[&] { m_Model.EnumFaces_All(1, m_liOut, 64); },
	};
	const char* const lFunctions[] = {"EnumFaces_Box_r", "EnumFaces_Sphere_r", "EnumFaces_Sphere_r"};

	// Tag arrays shorter than the faces.
	m_Model.m_liFaceTagged.SetLen(NFACES - 1);
	for (int i = 0; i < 3; i++)
	{
		const std::pair<std::string, std::string> Raised = RaisedOf(lCalls[i]);
		EXPECT_EQ(Raised.first, "Tag array not initialized.") << i;
		EXPECT_NE(Raised.second.find(lFunctions[i]), std::string::npos) << Raised.second;
		EXPECT_TRUE(NoTagLeft(m_Model)) << i;
	}
	m_Model.m_liFaceTagged.SetLen(NFACES);

	// A face index past the faces in the last leaf met: the walk stops with the list's
	// range error and clears the tags made before it.
	m_Model.m_liFaces[m_Model.m_liFaces.Len() - 1] = uint16(NFACES);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NE(RaisedOf(lCalls[i]).first.find("out of range"), std::string::npos) << i;
		EXPECT_TRUE(NoTagLeft(m_Model)) << i;
	}
	m_Model.m_liFaces[m_Model.m_liFaces.Len() - 1] = uint16(S);

	// A child that points back at the root ends after as many levels as nodes.
	m_Model.m_lNodes[2].m_iNodeFront = 1;
	m_Model.EnumFaces_Box(1, m_liOut, 64, 0, 0, 0, Box, nullptr);
	m_Model.EnumFaces_All(1, m_liOut, 64);
	m_Model.EnumFaces_Untag();
	EXPECT_TRUE(NoTagLeft(m_Model));
}

namespace
{
// A random k-d tree of axis planes with random quads shared between leaves.
void RandomTree(std::mt19937& _Rand, CTreeBuilder& _T, int _nFaces)
{
	auto Uniform = [&](fp32 _a, fp32 _b) { return std::uniform_real_distribution<fp32>(_a, _b)(_Rand); };
	CXR_MediumDesc Air, Water;
	Air.m_MediumFlags = XW_MEDIUM_AIR;
	Water.m_MediumFlags = XW_MEDIUM_LIQUID;
	_T.m_lMediums = {Air, Water};
	for (int i = 0; i < _nFaces; i++)
	{
		const fp32 x = Uniform(-100, 90), y = Uniform(-100, 90), z = Uniform(-40, 40);
		const fp32 Side = (_Rand() & 1) ? 1.0f : -1.0f;
		const int iPlane = _T.Plane(CVec3Dfp32(0, 0, Side), -z * Side);
		_T.Quad(x, x + Uniform(1, 30), y, y + Uniform(1, 30), z, iPlane, (_Rand() & 1) ? XW_FACE_VISIBLE : XW_FACE_PHYSICAL,
			int(_Rand() & 1));
	}
	std::function<int(int)> Build = [&](int _Depth) -> int {
		if (_Depth == 0)
		{
			std::vector<int> liFaces;
			for (int i = 0, n = int(_Rand() % 16); i < n; i++)
				liFaces.push_back(int(_Rand() % _nFaces));
			return _T.Leaf(liFaces, int(_Rand() % 3) == 0 ? int(_T.m_lNodes.size()) : -1);
		}
		CVec3Dfp32 Normal(0, 0, 0);
		Normal.k[_Rand() % 3] = 1;
		const int iNode = _T.Split(_T.Plane(Normal, Uniform(-80, 80)));
		const int iFront = Build(_Depth - 1);
		const int iBack = Build(_Depth - 1);
		_T.Link(iNode, iFront, iBack);
		return iNode;
	};
	Build(5);
}

// Whether a walk from the root reaches the leaf, decided from the leaf upwards.
bool Reaches(const CXR_Model_BSP& _M, int _iLeaf, const std::function<bool(const CPlane3Dfp32&, bool)>& _Side)
{
	for (int i = _iLeaf; _M.m_lNodes[i].m_iNodeParent; i = _M.m_lNodes[i].m_iNodeParent)
	{
		const CBSP_Node& Parent = _M.m_lNodes[_M.m_lNodes[i].m_iNodeParent];
		if (!_Side(_M.m_lPlanes[Parent.m_iPlane], Parent.m_iNodeFront == i))
			return false;
	}
	return true;
}

// The faces of every leaf the side test lets through that _Pass accepts.
std::set<int> FacesOfReachedLeaves(const CXR_Model_BSP& _M, const std::function<bool(const CPlane3Dfp32&, bool)>& _Side,
	const std::function<bool(const CBSP_Face&)>& _Pass)
{
	std::set<int> Faces;
	for (int iLeaf = 1; iLeaf < _M.m_lNodes.Len(); iLeaf++)
	{
		const CBSP_Node& Leaf = _M.m_lNodes[iLeaf];
		if (Leaf.IsNode() || !Reaches(_M, iLeaf, _Side))
			continue;
		for (int i = 0; i < Leaf.m_nFaces; i++)
		{
			const int iFace = _M.m_liFaces[int(Leaf.m_iiFaces) + i];
			if (_Pass(_M.m_lFaces[iFace]))
				Faces.insert(iFace);
		}
	}
	return Faces;
}

// Random boxes and spheres around _Bound with random filters and masks: each walk lists
// exactly the faces of the per-leaf check, once each, and leaves no tag.
void CheckRandomQueries(CXR_Model_BSP& _M, std::mt19937& _Rand, const CBox3Dfp32& _Bound, int _nRounds)
{
	auto Uniform = [&](fp32 _a, fp32 _b) { return std::uniform_real_distribution<fp32>(_a, _b)(_Rand); };
	const CVec3Dfp32 Size = _Bound.m_Max - _Bound.m_Min;
	auto Point = [&]() {
		return CVec3Dfp32(Uniform(_Bound.m_Min.k[0], _Bound.m_Max.k[0]), Uniform(_Bound.m_Min.k[1], _Bound.m_Max.k[1]),
			Uniform(_Bound.m_Min.k[2], _Bound.m_Max.k[2]));
	};
	const fp32 Extent = Size.Length() * 0.4f;
	std::vector<uint16> liOut(4096);
	for (int Round = 0; Round < _nRounds; Round++)
	{
		const int Filter = int(_Rand() % 8), Medium = (_Rand() & 1) ? XW_MEDIUM_AIR : XW_MEDIUM_LIQUID;
		const int FaceFlags = (_Rand() & 1) ? XW_FACE_VISIBLE : XW_FACE_PHYSICAL;
		auto PassFlags = [&](const CBSP_Face& _Face) {
			return (!(Filter & 2) || (_Face.m_Flags & FaceFlags)) && (!(Filter & 4) || (_M.m_lMediums[_Face.m_iMedium].m_MediumFlags & Medium));
		};

		const CVec3Dfp32 Min = Point();
		const CBox3Dfp32 Box(Min, Min + CVec3Dfp32(Uniform(0, Extent), Uniform(0, Extent), Uniform(0, Extent)));
		std::set<int> Expected = FacesOfReachedLeaves(
			_M,
			[&](const CPlane3Dfp32& _P, bool _bFront) {
				return _bFront ? _P.GetBoxMaxDistance(Box) > -0.001f : _P.GetBoxMinDistance(Box) < 0.001f;
			},
			[&](const CBSP_Face& _Face) {
				CBox3Dfp32 FaceBox(CVec3Dfp32(1e30f, 1e30f, 1e30f), CVec3Dfp32(-1e30f, -1e30f, -1e30f));
				for (int v = 0; v < _Face.m_nVertices; v++)
				{
					const CVec3Dfp32& p = _M.m_lVertices[_M.m_liVertices[int(_Face.m_iiVertices) + v]];
					for (int k = 0; k < 3; k++)
					{
						FaceBox.m_Min.k[k] = std::min(FaceBox.m_Min.k[k], p.k[k]);
						FaceBox.m_Max.k[k] = std::max(FaceBox.m_Max.k[k], p.k[k]);
					}
				}
				bool bVertices = _Face.m_nVertices > 0;
				for (int k = 0; k < 3; k++)
					bVertices = bVertices && FaceBox.m_Max.k[k] >= Box.m_Min.k[k] && FaceBox.m_Min.k[k] <= Box.m_Max.k[k];
				return _M.m_lPlanes[_Face.m_iPlane].GetBoxMinDistance(Box) <= 0.001f && PassFlags(_Face) && (!(Filter & 1) || bVertices);
			});
		int n = _M.EnumFaces_Box(1, liOut.data(), int(liOut.size()), Filter, Medium, FaceFlags, Box, nullptr);
		std::vector<int> lGot = Listed(liOut.data(), n);
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()).size(), lGot.size()) << Round;
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()), Expected) << Round;
		ASSERT_TRUE(NoTagLeft(_M)) << Round;

		const CVec3Dfp32 c = Point();
		const fp32 r = Uniform(0.5f, Extent);
		Expected = FacesOfReachedLeaves(
			_M, [&](const CPlane3Dfp32& _P, bool _bFront) { return _bFront ? _P.Distance(c) > -r : _P.Distance(c) < r; },
			[&](const CBSP_Face& _Face) { return PassFlags(_Face) && M_Fabs(_M.m_lPlanes[_Face.m_iPlane].Distance(c)) < r; });
		n = _M.EnumFaces_Sphere(1, liOut.data(), int(liOut.size()), Filter, Medium, FaceFlags, c, r, nullptr);
		lGot = Listed(liOut.data(), n);
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()).size(), lGot.size()) << Round;
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()), Expected) << Round;
		_M.EnumFaces_Untag();
		ASSERT_TRUE(NoTagLeft(_M)) << Round;
	}
}
} // namespace

TEST(EnumFacesRandom, BoxesAndSpheresAgainstEveryLeaf)
{
	NTestSupport::CRenderEnv Env;
	std::mt19937 Rand(68);
	CTreeBuilder T;
	RandomTree(Rand, T, 200);
	TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
	T.Into(*spModel);
	CXR_Model_BSP::ms_nFaceTagged = 0;
	CheckRandomQueries(*spModel, Rand, CBox3Dfp32(CVec3Dfp32(-110, -110, -60), CVec3Dfp32(110, 110, 60)), 300);
}

TEST(EnumFacesWorld, FixtureWorlds)
{
	NTestSupport::CBSPModelEnv Env;
	std::mt19937 Rand(680);
	for (NWorldFixture::CWorldDesc Desc : {NWorldFixture::CWorldDesc::Standard(), NWorldFixture::CWorldDesc::TwoRooms()})
	{
		NWorldFixture::CWorldFixture World(Desc);
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		CXR_Model_BSP& M = *spModel;
		ASSERT_TRUE(NoTagLeft(M)) << "loading leaves no tag";

		// Every face of a leaf once, in a list as long as the face-index list.
		std::set<int> InLeaves = FacesOfReachedLeaves(
			M, [](const CPlane3Dfp32&, bool) { return true; }, [](const CBSP_Face&) { return true; });
		std::vector<uint16> liAll(M.m_liFaces.Len() + 1);
		const int n = M.EnumFaces_All(1, liAll.data(), int(liAll.size()));
		std::vector<int> lGot = Listed(liAll.data(), n);
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()).size(), lGot.size());
		EXPECT_EQ(std::set<int>(lGot.begin(), lGot.end()), InLeaves);
		EXPECT_EQ(M.EnumFaces_All(1, liAll.data(), int(liAll.size())), 0);
		M.EnumFaces_Untag();
		ASSERT_TRUE(NoTagLeft(M));

		CBox3Dfp32 Bound = M.m_BoundBox;
		Bound.m_Min -= CVec3Dfp32(8, 8, 8);
		Bound.m_Max += CVec3Dfp32(8, 8, 8);
		CheckRandomQueries(M, Rand, Bound, 200);
	}
}
