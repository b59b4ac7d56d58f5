// Compiler BSP trees built from axis-aligned box rooms, standing in for BSP construction
// in the tests of the portal builder: every room is an open box of one medium with six
// inward-facing wall faces; all other space is solid. The tree splits space by the
// rooms' wall planes (outward normals), taking first a plane that cuts no room, so two
// rooms that touch are separated by the plane they share. Every leaf is a real leaf
// record: rooms get their medium and the walls that touch them, solid space medium 0.
// Node flags: XW_BSPNODE_STRUCTURE on every node, as the structure pass sets them.
#ifndef XWBSPROOMFIXTURE_H
#define XWBSPROOMFIXTURE_H

#include "XWBSPFixture.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace NBSPRoomTest
{
enum
{
	MEDIUM_SOLID = 0, // index of the solid medium of every room model
	MEDIUM_VIS = 1,   // air that can be seen through
};

class CRoom
{
public:
	CVec3Dfp64 m_Min;
	CVec3Dfp64 m_Max;
	int m_iMedium;
	bool m_bWalls;               // six inward-facing wall faces
	std::vector<int> m_liExtraFaces; // faces of the model given to the room's leaves too

	CRoom(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _iMedium = MEDIUM_VIS, bool _bWalls = true)
		: m_Min(_Min), m_Max(_Max), m_iMedium(_iMedium), m_bWalls(_bWalls)
	{
	}
	bool Overlaps(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max) const
	{
		for (int k = 0; k < 3; k++)
			if (!(m_Min.k[k] < _Max.k[k] && m_Max.k[k] > _Min.k[k]))
				return false;
		return true;
	}
	bool Contains(const CVec3Dfp64& _p) const
	{
		for (int k = 0; k < 3; k++)
			if (!(_p.k[k] > m_Min.k[k] && _p.k[k] < m_Max.k[k]))
				return false;
		return true;
	}
};

// The mediums of a room model: 0 solid, 1 air and vis; more can be appended.
inline void AddMediums(CXR_BSP_Model& _Model)
{
	CXR_MediumDesc Solid;
	Solid.SetSolid();
	_Model.m_lMediums.Add(Solid);
	CXR_MediumDesc Air;
	Air.SetAir();
	Air.m_MediumFlags = XW_MEDIUM_AIR | XW_MEDIUM_VIS;
	_Model.m_lMediums.Add(Air);
}

// A medium of the given flags (and fog resolution) appended to the model.
inline int AddMedium(CXR_BSP_Model& _Model, int _Flags, int _FogResolution = 128)
{
	CXR_MediumDesc M;
	M.SetAir();
	M.m_MediumFlags = _Flags;
	M.m_FogResolution = _FogResolution;
	return _Model.m_lMediums.Add(M);
}

class CRoomTree
{
	// One splitting plane candidate: a wall of a room.
	struct CWall
	{
		int m_Axis;
		fp64 m_Pos;
		int m_Sign; // outward normal: -1 at the room's minimum, +1 at its maximum
	};

	CXR_BSP_Model& m_Model;
	std::vector<CRoom> m_lRooms;
	std::vector<std::vector<int>> m_llWalls; // per room its wall faces

	std::vector<CWall> Walls(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max) const
	{
		std::vector<CWall> lWalls;
		for (const CRoom& Room : m_lRooms)
		{
			if (!Room.Overlaps(_Min, _Max))
				continue;
			for (int k = 0; k < 3; k++)
				for (int Side = 0; Side < 2; Side++)
				{
					fp64 Pos = Side ? Room.m_Max.k[k] : Room.m_Min.k[k];
					if (Pos > _Min.k[k] && Pos < _Max.k[k])
						lWalls.push_back({k, Pos, Side ? 1 : -1});
				}
		}
		return lWalls;
	}
	bool CutsARoom(const CWall& _Wall, const CVec3Dfp64& _Min, const CVec3Dfp64& _Max) const
	{
		for (const CRoom& Room : m_lRooms)
			if (Room.Overlaps(_Min, _Max) && Room.m_Min.k[_Wall.m_Axis] < _Wall.m_Pos && Room.m_Max.k[_Wall.m_Axis] > _Wall.m_Pos)
				return true;
		return false;
	}

	// Builds the subtree of the region under _iParent and answers its node.
	int Build(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _iParent)
	{
		std::vector<CWall> lWalls = Walls(_Min, _Max);
		const CWall* pSplit = nullptr;
		for (const CWall& W : lWalls)
			if (!CutsARoom(W, _Min, _Max))
			{
				pSplit = &W;
				break;
			}
		if (!pSplit && !lWalls.empty())
			pSplit = &lWalls[0];

		if (!pSplit)
			return AddLeafOf(_Min, _Max, _iParent);

		const CWall W = *pSplit;
		CVec3Dfp64 n(0, 0, 0);
		n.k[W.m_Axis] = W.m_Sign;
		CBSP_NodeZdk Node;
		CPlane3Dfp64 Plane(n, -W.m_Sign * W.m_Pos);
		Node.SetPlane(m_Model.AddPlane(Plane));
		Node.m_iParent = _iParent;
		Node.m_Flags = XW_BSPNODE_STRUCTURE;
		const int iNode = m_Model.m_lNodes.Add(Node);
		CVec3Dfp64 HiMin = _Min, LoMax = _Max;
		HiMin.k[W.m_Axis] = W.m_Pos;
		LoMax.k[W.m_Axis] = W.m_Pos;
		// Front is the side the normal points to.
		int iFront = (W.m_Sign > 0) ? Build(HiMin, _Max, iNode) : Build(_Min, LoMax, iNode);
		int iBack = (W.m_Sign > 0) ? Build(_Min, LoMax, iNode) : Build(HiMin, _Max, iNode);
		m_Model.m_lNodes[iNode].m_iFront = iFront;
		m_Model.m_lNodes[iNode].m_iBack = iBack;
		return iNode;
	}

	int AddLeafOf(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _iParent)
	{
		// The region lies wholly inside a room or wholly outside all of them.
		CVec3Dfp64 Mid;
		for (int k = 0; k < 3; k++)
			Mid.k[k] = (std::max(_Min.k[k], -1.0e6) + std::min(_Max.k[k], 1.0e6)) * 0.5;
		CBSP_NodeZdk Leaf;
		Leaf.m_iParent = _iParent;
		Leaf.m_iMedium = MEDIUM_SOLID;
		Leaf.m_Flags = XW_BSPNODE_STRUCTURE;
		Leaf.m_iiFaces = m_Model.m_liFaces.Len();
		for (size_t r = 0; r < m_lRooms.size(); r++)
			if (m_lRooms[r].Contains(Mid))
			{
				Leaf.m_iMedium = m_lRooms[r].m_iMedium;
				std::vector<int> liFaces = m_llWalls[r];
				liFaces.insert(liFaces.end(), m_lRooms[r].m_liExtraFaces.begin(), m_lRooms[r].m_liExtraFaces.end());
				for (int f : liFaces)
					m_Model.m_liFaces.Add(uint32(f));
				Leaf.m_nFaces = int(liFaces.size());
				m_lLeafOfRoom[r] = m_Model.m_lNodes.Len();
				break;
			}
		return m_Model.m_lNodes.Add(Leaf);
	}

public:
	std::vector<int> m_lLeafOfRoom; // per room the (last) leaf inside it

	// Builds the tree into _Model: node 0 the null leaf, node 1 the root; the rooms'
	// walls become faces, the bound box is calculated. The model's mediums must be set.
	CRoomTree(CXR_BSP_Model& _Model, const std::vector<CRoom>& _lRooms) : m_Model(_Model), m_lRooms(_lRooms)
	{
		m_lLeafOfRoom.assign(m_lRooms.size(), 0);
		for (const CRoom& Room : m_lRooms)
		{
			std::vector<int> liWalls;
			if (Room.m_bWalls)
			{
				const CVec3Dfp64 a = Room.m_Min, b = Room.m_Max;
				auto v = [&](int x, int y, int z) { return CVec3Dfp64(x ? b.x : a.x, y ? b.y : a.y, z ? b.z : a.z); };
				// Wound so that each face's normal points into the room.
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(0, 0, 0), v(0, 1, 0), v(0, 1, 1), v(0, 0, 1)}));
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(1, 0, 0), v(1, 0, 1), v(1, 1, 1), v(1, 1, 0)}));
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(0, 0, 0), v(0, 0, 1), v(1, 0, 1), v(1, 0, 0)}));
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(0, 1, 0), v(1, 1, 0), v(1, 1, 1), v(0, 1, 1)}));
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0)}));
				liWalls.push_back(NBSPTest::AddFace(m_Model, {v(0, 0, 1), v(0, 1, 1), v(1, 1, 1), v(1, 0, 1)}));
			}
			m_llWalls.push_back(liWalls);
		}
		m_Model.m_lNodes.Clear();
		m_Model.m_liFaces.Clear();
		CBSP_NodeZdk Null;
		Null.m_iMedium = MEDIUM_SOLID;
		m_Model.m_lNodes.Add(Null);
		const CVec3Dfp64 Huge(1.0e9, 1.0e9, 1.0e9);
		Build(-Huge, Huge, 0);
		m_Model.CalcBound();
	}
};

inline CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

// Every portal of the heads once, in node order.
inline std::vector<CPortal*> AllPortals(CPortalHeads& _lHeads)
{
	std::vector<CPortal*> l;
	for (int i = 0; i < _lHeads.Len(); i++)
		for (CPortal* p = _lHeads[i]; p; p = p->GetNext(i))
			if (std::find(l.begin(), l.end(), p) == l.end())
				l.push_back(p);
	return l;
}

// The portal between two nodes, either way round; null when there is none.
inline CPortal* PortalBetween(CPortalHeads& _lHeads, int _iA, int _iB)
{
	if (_iA < 0 || _iA >= _lHeads.Len())
		return nullptr;
	for (CPortal* p = _lHeads[_iA]; p; p = p->GetNext(_iA))
		if (p->GetOtherNode(_iA) == _iB)
			return p;
	return nullptr;
}
} // namespace NBSPRoomTest

#endif
