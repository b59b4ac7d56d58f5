/*
 * Turns a block navigation grid into a tree of free, blocked and mixed boxes, and draws the
 * blocked ones as wire boxes. Build picks leaf and root sizes, then Subdivide works from the root
 * down while nodes are added from the bottom up. A uniform box makes no node itself; whoever asked
 * for it adds one where it is needed. The root therefore ends up last, which is where Draw starts
 * its walk.
 */
#include "AI_3DNav_OctTree.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WBlockNav.h"

#include <algorithm>
#include <cfloat>

namespace
{
// Leaf samples are this many cells apart on each axis.
const int32 g_lSampleStep[3] = {3, 3, 4};
// The flag the tree reads as blocked.
constexpr int CELL_BLOCKED = 2;
} // namespace

void CAI_3DNav_OctTree::Clear()
{
	m_lNodes.Clear();
	m_nNodes = 0;
	for (int k = 0; k < 3; k++)
	{
		m_LeafSize[k] = int16(g_lSampleStep[k]);
		m_Samples[k] = 1;
		m_GridDim[k] = 0;
	}
	m_pBlockNav = nullptr;
}

void CAI_3DNav_OctTree::Build(CWorld_BlockNav* _pBlockNav, const int16 _CellSize[3])
{
	// Tested before Clear, so a call without navigation or cell size leaves an earlier tree as it
	// was.
	if (!_pBlockNav || !_CellSize)
		return;
	Clear();

	// The leaf size: whole samples on each axis, at least one.
	int32 Leaf[3];
	for (int k = 0; k < 3; k++)
	{
		const int32 Step = g_lSampleStep[k];
		// Rounds up to whole samples: a cell size of 4 gives (4 + 2) / 3 = 2 samples and a leaf of
		// 6 on x, but (4 + 3) / 4 = 1 sample and a leaf of 4 on z. The upper limit is what
		// m_Samples can hold.
		const int32 nSamples = std::clamp((int32(_CellSize[k]) + Step - 1) / Step, int32(1), int32(255));
		Leaf[k] = nSamples * Step;
		m_LeafSize[k] = int16(Leaf[k]);
		m_Samples[k] = uint8(nSamples);
	}

	// The root doubles from the leaf size until it covers the grid.
	TVector3Int16 Dim;
	_pBlockNav->GetGridDimensions(Dim);
	int32 Root[3] = {Leaf[0], Leaf[1], Leaf[2]};
	for (int k = 0; k < 3; k++)
		m_GridDim[k] = std::max(int32(Dim.k[k]), int32(0));
	// The axes double together, so halving the root lands exactly on the leaf size. A leaf of 6 x
	// 6 x 4 and a grid of 20 x 10 x 6 give 12 x 12 x 8, then 24 x 24 x 16. The 32767 limit keeps
	// corners and sizes within a node's int16 fields.
	while (Root[0] < m_GridDim[0] || Root[1] < m_GridDim[1] || Root[2] < m_GridDim[2])
	{
		for (int32& r : Root)
			r *= 2;
		if (Root[0] > 32767 || Root[1] > 32767 || Root[2] > 32767)
		{
			ConsoleWriteL(CStr("ERROR: (CAI_3DNav_OctTree::Build) The grid (%d x %d x %d cells) needs a root box beyond "
							   "32767 cells; use a larger leaf size.",
				m_GridDim[0], m_GridDim[1], m_GridDim[2]));
			Clear();
			return;
		}
	}

	m_pBlockNav = _pBlockNav;
	m_lNodes.SetLen(INITIAL_NODES);
	const int32 Origin[3] = {0, 0, 0};
	int iRoot = -1;
	const int Kind = Subdivide(Origin, Root, &iRoot);
	if (Kind != KIND_MIXED)
		AddNode(uint8(Kind), Origin, Root);
	m_lNodes.SetLen(m_nNodes);
}

// Growing the list may move its nodes, so no node reference may be kept across this call;
// Subdivide keeps indices.
int CAI_3DNav_OctTree::AddNode(uint8 _Kind, const int32 _Min[3], const int32 _Size[3])
{
	if (m_nNodes >= m_lNodes.Len())
		m_lNodes.SetLen(std::max(1, m_lNodes.Len() * 2));
	COTNode& Node = m_lNodes[m_nNodes];
	Node = COTNode();
	Node.m_Kind = _Kind;
	Node.m_iSelf = m_nNodes;
	for (int k = 0; k < 3; k++)
	{
		Node.m_Min[k] = int16(_Min[k]);
		Node.m_Size[k] = int16(_Size[k]);
	}
	return m_nNodes++;
}

// Reads m_pBlockNav without a test, so IsBoxFree must have found it set first.
bool CAI_3DNav_OctTree::HasBlockFlag(int _x, int _y, int _z)
{
	return (m_pBlockNav->GetCellValue(_x, _y, _z) & CELL_BLOCKED) != 0;
}

bool CAI_3DNav_OctTree::IsBoxFree(const int32 _Min[3], const int32 _Size[3])
{
	if (!m_pBlockNav)
		return true;
	// The cells of the box that lie in the grid; cells beyond it are free.
	int32 Lo[3], Hi[3];
	for (int k = 0; k < 3; k++)
	{
		Lo[k] = std::max(_Min[k], int32(0));
		Hi[k] = std::min(_Min[k] + _Size[k], m_GridDim[k]);
		if (Lo[k] >= Hi[k])
			return true;
	}
	for (int32 z = Lo[2]; z < Hi[2]; z++)
		for (int32 y = Lo[1]; y < Hi[1]; y++)
			for (int32 x = Lo[0]; x < Hi[0]; x++)
				if (HasBlockFlag(x, y, z))
					return false;
	return true;
}

int CAI_3DNav_OctTree::Subdivide(const int32 _Min[3], const int32 _Size[3], int* _piNode)
{
	// Every one of the eight half-size boxes free: the whole box is.
	if (IsBoxFree(_Min, _Size))
		return KIND_FREE;

	// One free sample makes the whole leaf free: with 2 x 2 x 2 samples, seven blocked and one
	// free still give KIND_FREE.
	if (_Size[0] == m_LeafSize[0] && _Size[1] == m_LeafSize[1] && _Size[2] == m_LeafSize[2])
	{
		for (int z = 0; z < m_Samples[2]; z++)
			for (int y = 0; y < m_Samples[1]; y++)
				for (int x = 0; x < m_Samples[0]; x++)
					if (!HasBlockFlag(_Min[0] + x * g_lSampleStep[0], _Min[1] + y * g_lSampleStep[1],
							_Min[2] + z * g_lSampleStep[2]))
						return KIND_FREE;
		return KIND_BLOCKED;
	}

	// The eight children, x-major.
	const int32 Half[3] = {_Size[0] / 2, _Size[1] / 2, _Size[2] / 2};
	int32 lMin[8][3];
	int lKind[8], liNode[8];
	int i = 0;
	for (int x = 0; x < 2; x++)
		for (int y = 0; y < 2; y++)
			for (int z = 0; z < 2; z++, i++)
			{
				lMin[i][0] = _Min[0] + x * Half[0];
				lMin[i][1] = _Min[1] + y * Half[1];
				lMin[i][2] = _Min[2] + z * Half[2];
				liNode[i] = -1;
				lKind[i] = Subdivide(lMin[i], Half, &liNode[i]);
			}
	bool bSame = true;
	for (i = 1; i < 8; i++)
		bSame &= lKind[i] == lKind[0];
	// Uniform children have added no nodes, so folding them into the parent's kind leaves nothing
	// behind in the list.
	if (bSame && lKind[0] != KIND_MIXED)
		return lKind[0];

	for (i = 0; i < 8; i++)
		if (lKind[i] != KIND_MIXED)
			liNode[i] = AddNode(uint8(lKind[i]), lMin[i], Half);
	// Added after its children, so a parent's index is above theirs and the root comes last.
	const int iNode = AddNode(KIND_MIXED, _Min, _Size);
	for (i = 0; i < 8; i++)
	{
		m_lNodes[iNode].m_liChildren[i] = liNode[i];
		m_lNodes[liNode[i]].m_iParent = iNode;
	}
	*_piNode = iNode;
	return KIND_MIXED;
}

void CAI_3DNav_OctTree::Draw(CWorld_Server* _pServer, const CVec3Dfp32& _Pos)
{
	if (!_pServer || !m_pBlockNav || m_nNodes <= 0)
		return;
	TVector3Int16 Cell;
	m_pBlockNav->GetGridPos(Cell, _Pos);
	if (Cell.x < 0 || Cell.y < 0 || Cell.z < 0)
		return;
	// Cell corners in world units: the grid's first cell centre less half a cell.
	CVec3Dfp32 First;
	m_pBlockNav->GetWorldPos(First, TVector3Int16(0, 0, 0));
	if (First.x == FLT_MAX)
		return;
	const fp32 Unit = m_pBlockNav->GetUnitsPerCell();
	const CVec3Dfp32 Origin = First - CVec3Dfp32(Unit * 0.5f, Unit * 0.5f, Unit * 0.5f);

	TList_Vector<int32> liStack;
	liStack.Add(m_nNodes - 1);
	while (liStack.Len() > 0)
	{
		const int32 iNode = liStack[liStack.Len() - 1];
		liStack.Del(liStack.Len() - 1);
		const COTNode& Node = m_lNodes[iNode];
		if (Node.m_Kind == KIND_MIXED)
		{
			for (int32 iChild : Node.m_liChildren)
				if (iChild >= 0 && iChild < m_nNodes)
					liStack.Add(iChild);
			continue;
		}
		if (Node.m_Kind != KIND_BLOCKED)
			continue;
		bool bContains = true;
		fp32 Sqr = 0.0f;
		for (int k = 0; k < 3; k++)
		{
			const fp32 d = fp32(Node.m_Min[k]) + fp32(Node.m_Size[k]) * 0.5f - fp32(Cell.k[k]);
			Sqr += d * d;
			bContains &= Cell.k[k] >= Node.m_Min[k] && Cell.k[k] < Node.m_Min[k] + Node.m_Size[k];
		}
		// The distance runs to the box centre, so a large box can hold the position and still be
		// out of range; bContains draws it anyway.
		if (!bContains && !(Sqr < fp32(DRAW_RANGE * DRAW_RANGE)))
			continue;
		CVec3Dfp32 lCorner[8];
		// Bit k of the corner number picks the far side on axis k: corner 5 (binary 101) is far on
		// x and z, near on y.
		for (int c = 0; c < 8; c++)
			for (int k = 0; k < 3; k++)
				lCorner[c].k[k] = Origin.k[k] + fp32(Node.m_Min[k] + ((c >> k) & 1) * Node.m_Size[k]) * Unit;
		// The twelve edges: corners that differ in one axis bit.
		for (int c = 0; c < 8; c++)
			for (int k = 0; k < 3; k++)
				if (!((c >> k) & 1))
					_pServer->Debug_RenderWire(lCorner[c], lCorner[c | (1 << k)], CPixel32(DRAW_COLOR), DRAW_DURATION, false);
	}
}
