// Skeletons: stored form, track blending and evaluation into node matrices.
#include "XRSkeleton.h"

#include "MDA_MemoryManager.h"
#include "MDataFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

MRTC_IMPLEMENT_DYNAMIC(CXR_SkeletonInstance, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Skeleton, CReferenceCount);

// The rotation matrices of the tracks, filled by each EvalAnim.
static CMat4Dfp32 ms_lRotMat[XR_SKELETON_MAXROTATIONS];

// Bytes that one node's Read consumes, version word included. CXR_Skeleton::Read bounds the node
// count with it, so it must change together with the fields read and written.
static const int XR_NODE_RECORD_SIZE = 34;
// Two bytes of version, four of node and flags, twelve of position.
static const int XR_ATTACH_RECORD_SIZE = 18;

// The rotation of q with translation t, fourth column (0, 0, 0, 1).
static void SkelMatrix(const CQuatfp32& _q, const CVec3Dfp32& _t, CMat4Dfp32& _Mat)
{
	// The unit matrix supplies the fourth column, and row 3 takes the translation, as vectors are
	// multiplied from the left throughout.
	_Mat.Unit();
	_q.CreateMatrix3x3(_Mat);
	_Mat.SetRow(3, _t);
}

// For a unit quaternion the conjugate is the inverse; the blends use it to take a parent's
// rotation back out of an orientation.
static CQuatfp32 SkelConj(const CQuatfp32& _q)
{
	return CQuatfp32(-_q.x, -_q.y, -_q.z, _q.w);
}

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
CXR_SkeletonNode::CXR_SkeletonNode()
	: m_LocalCenter(0.0f, 0.0f, 0.0f), m_Flags(0), m_iiNodeChildren(0), m_nChildren(0), m_iNodeParent(-1),
	  m_ParamA(1.0f), m_ParamB(1.0f), m_iRotTrack(0), m_iMoveTrack(0)
{
}

// Fields are read one by one in the order Write stores them, each record with its own version
// word, so a change of layout needs a new version and both methods.
void CXR_SkeletonNode::Read(CDataFile* _pDFile)
{
	spCCFile spFile = _pDFile->GetFile();
	int16 Version;
	spFile->ReadLE(Version);
	if (Version != 0x0100)
		ThrowError_static("CXR_Skeleton::Read", CStr("Unsupported node version. (%.4x)", int(uint16(Version))).Str());
	for (int i = 0; i < 3; i++)
		spFile->ReadLE(m_LocalCenter.k[i]);
	spFile->ReadLE(m_Flags);
	spFile->ReadLE(m_iiNodeChildren);
	spFile->ReadLE(m_nChildren);
	spFile->ReadLE(m_iNodeParent);
	spFile->ReadLE(m_ParamA);
	spFile->ReadLE(m_ParamB);
	spFile->ReadLE(m_iRotTrack);
	spFile->ReadLE(m_iMoveTrack);
	// A node turned by track 1 is moved by track 1 as well, whatever the file says; writing the
	// skeleton again stores the replaced value.
	if (m_iRotTrack == 1)
		m_iMoveTrack = 1;
}

void CXR_SkeletonNode::Write(CDataFile* _pDFile) const
{
	spCCFile spFile = _pDFile->GetFile();
	spFile->WriteLE(int16(0x0100));
	for (int i = 0; i < 3; i++)
		spFile->WriteLE(m_LocalCenter.k[i]);
	spFile->WriteLE(m_Flags);
	spFile->WriteLE(m_iiNodeChildren);
	spFile->WriteLE(m_nChildren);
	spFile->WriteLE(m_iNodeParent);
	spFile->WriteLE(m_ParamA);
	spFile->WriteLE(m_ParamB);
	spFile->WriteLE(m_iRotTrack);
	spFile->WriteLE(m_iMoveTrack);
}

CXR_SkeletonAttachPoint::CXR_SkeletonAttachPoint() : m_iNode(0), m_Flags(0), m_LocalPos(0.0f, 0.0f, 0.0f)
{
}

void CXR_SkeletonAttachPoint::Read(CDataFile* _pDFile)
{
	spCCFile spFile = _pDFile->GetFile();
	uint16 Version;
	spFile->ReadLE(Version);
	if (Version != 0x0100)
		ThrowError_static("CXR_SkeletonAttachPoint::Read", CStr("Invalid attachpoint version: %.4x", int(Version)).Str());
	spFile->ReadLE(m_iNode);
	spFile->ReadLE(m_Flags);
	for (int i = 0; i < 3; i++)
		spFile->ReadLE(m_LocalPos.k[i]);
}

void CXR_SkeletonAttachPoint::Write(CDataFile* _pDFile) const
{
	spCCFile spFile = _pDFile->GetFile();
	spFile->WriteLE(uint16(0x0100));
	spFile->WriteLE(m_iNode);
	spFile->WriteLE(m_Flags);
	for (int i = 0; i < 3; i++)
		spFile->WriteLE(m_LocalPos.k[i]);
}

CXR_AnimLayer::CXR_AnimLayer()
	: m_iBlendBaseNode(0), m_BlendFlags(0), m_Blend(1.0f), m_Param0(1.0f), m_Param1(1.0f), m_Time(0.0f),
	  m_TimeScale(1.0f), m_UnloopedTime(0.0f)
{
}

// Base node 0 makes the layer cover the whole skeleton; any other node limits its rotations to
// that node's subtree. Node and flags are kept in 16 bits.
CXR_AnimLayer::CXR_AnimLayer(CXR_Anim_SequenceData* _pSeq, fp32 _Time, fp32 _Blend, int _iBaseNode, int _Flags)
	: m_spSequence(_pSeq), m_iBlendBaseNode(int16(_iBaseNode)), m_BlendFlags(uint16(_Flags)), m_Blend(_Blend),
	  m_Param0(1.0f), m_Param1(1.0f), m_Time(_Time), m_TimeScale(1.0f), m_UnloopedTime(_Time)
{
}

void CXR_AnimLayer::Create(CXR_Anim_SequenceData* _pSeq, fp32 _Time, fp32 _TimeScale, fp32 _Blend, int _iBaseNode,
	int _Flags)
{
	m_spSequence = _pSeq;
	m_Time = _Time;
	m_TimeScale = _TimeScale;
	m_Blend = _Blend;
	m_iBlendBaseNode = int16(_iBaseNode);
	m_BlendFlags = uint16(_Flags);
	m_Param0 = 1.0f;
	m_Param1 = 1.0f;
	m_UnloopedTime = _Time;
}

// ---------------------------------------------------------------------------------
// CXR_SkeletonInstance
// ---------------------------------------------------------------------------------
CXR_SkeletonInstance::CXR_SkeletonInstance() : m_pSkeleton(nullptr), m_pBoneTransform(nullptr), m_nBoneTransform(0)
{
}

CXR_SkeletonInstance::~CXR_SkeletonInstance()
{
	// The matrices are a raw block from the memory manager, so they go back there and not through
	// delete.
	if (m_pBoneTransform)
		MRTC_GetMemoryManager()->Free(m_pBoneTransform);
}

void CXR_SkeletonInstance::Create(int _nNodes)
{
	// An instance that already has this many nodes keeps its matrices as they are; only a change
	// of size resets them to unit.
	if (_nNodes == m_lBoneLocalPos.Len())
		return;
	m_lBoneLocalPos.SetLen(_nNodes);
	if (m_pBoneTransform)
		MRTC_GetMemoryManager()->Free(m_pBoneTransform);
	// Pointer and count are cleared before the new allocation, so if that throws, the destructor
	// does not free the old block a second time.
	m_pBoneTransform = nullptr;
	m_nBoneTransform = 0;
	if (_nNodes > 0)
	{
		m_pBoneTransform = (CMat4Dfp32*)MRTC_GetMemoryManager()->Alloc(umint(_nNodes) * sizeof(CMat4Dfp32));
		if (!m_pBoneTransform)
			ThrowMemError("Create");
		m_nBoneTransform = _nNodes;
	}
	for (int i = 0; i < _nNodes; i++)
	{
		// The block from Alloc is uninitialised, so the matrices get their first values here.
		m_lBoneLocalPos[i].Unit();
		m_pBoneTransform[i].Unit();
	}
}

void CXR_SkeletonInstance::CreateTracks(int _nRot, int _nMove)
{
	m_lBoneRot.SetLen(_nRot);
	m_lBoneMove.SetLen(_nMove);
}

// ---------------------------------------------------------------------------------
// CXR_Skeleton: set-up and stored form
// ---------------------------------------------------------------------------------
CXR_Skeleton::CXR_Skeleton() : m_nUsedRotations(0), m_nUsedMovements(2)
{
}

// Must run again whenever the nodes' tracks change, as evaluation sizes everything by these two
// counts. Each count is the highest track plus one: rotation tracks 0, 4 and -1 give 5. Movements
// start at 2 because EvalAnim reads movement tracks 0 and 1 even if no node uses them.
void CXR_Skeleton::Init()
{
	m_nUsedRotations = 0;
	m_nUsedMovements = 2;
	for (int i = 0; i < m_lNodes.Len(); i++)
	{
		const CXR_SkeletonNode& Node = m_lNodes[i];
		if (Node.m_iRotTrack >= m_nUsedRotations)
			m_nUsedRotations = Node.m_iRotTrack + 1;
		if (Node.m_iMoveTrack >= m_nUsedMovements)
			m_nUsedMovements = Node.m_iMoveTrack + 1;
	}
	// EvalTracks and EvalAnim keep tracks in fixed arrays of these maximum sizes, so a higher
	// count would run past them.
	if (m_nUsedRotations > XR_SKELETON_MAXROTATIONS)
		ThrowError("Init", "Too many rotation-slots used.");
	if (m_nUsedMovements > XR_SKELETON_MAXMOVEMENTS)
		ThrowError("Init", "Too many movement-slots used.");
	// The walks need at most one stack entry per node.
	m_lWalk.SetLen(m_lNodes.Len() + 1);
}

void CXR_Skeleton::CheckNodes(const TList_Vector<CXR_SkeletonNode>& _lNodes, const TList_Vector<int16>& _liNodes,
	const char* _pFileName)
{
	// An empty skeleton is valid: both loops and the tree check are skipped.
	const int nNodes = _lNodes.Len();
	bool bValid = true;
	// Links and tracks in range.
	for (int i = 0; bValid && i < nNodes; i++)
	{
		const CXR_SkeletonNode& Node = _lNodes[i];
		// Track -1 is "none": the model converter writes it for bones without a slot,
		// and evaluation leaves such a node unturned or unmoved.
		bValid = Node.m_iiNodeChildren >= 0 && Node.m_nChildren >= 0 &&
			int(Node.m_iiNodeChildren) + int(Node.m_nChildren) <= _liNodes.Len() && Node.m_iRotTrack >= -1 &&
			Node.m_iRotTrack < XR_SKELETON_MAXROTATIONS && Node.m_iMoveTrack >= -1 &&
			Node.m_iMoveTrack < XR_SKELETON_MAXMOVEMENTS && (i == 0 || (Node.m_iNodeParent >= 0 && Node.m_iNodeParent < nNodes));
		for (int c = 0; bValid && c < Node.m_nChildren; c++)
		{
			int iChild = _liNodes[Node.m_iiNodeChildren + c];
			// Node 0 is refused as a child, so the root can never be entered a second time.
			bValid = iChild > 0 && iChild < nNodes;
		}
	}
	// One tree: from node 0 every node is reached exactly once.
	if (bValid && nNodes > 0)
	{
		TList_Vector<uint8> lReached;
		lReached.SetLen(nNodes);
		memset(lReached.GetBasePtr(), 0, size_t(nNodes));
		TList_Vector<int16> liStack;
		// One entry per node is enough, since a node is pushed only when first reached.
		liStack.SetLen(nNodes);
		int nStack = 0, nReached = 1;
		liStack[nStack++] = 0;
		lReached[0] = 1;
		while (bValid && nStack > 0)
		{
			const CXR_SkeletonNode& Node = _lNodes[liStack[--nStack]];
			for (int c = 0; bValid && c < Node.m_nChildren; c++)
			{
				int iChild = _liNodes[Node.m_iiNodeChildren + c];
				// A child reached before has two parents or closes a loop; the evaluation walks
				// would then visit it more than once.
				bValid = !lReached[iChild];
				lReached[iChild] = 1;
				nReached++;
				if (bValid)
					liStack[nStack++] = int16(iChild);
			}
		}
		bValid = bValid && nReached == nNodes;
		// Parent chains end at node 0 (walked by the blends).
		for (int i = 1; bValid && i < nNodes; i++)
		{
			// Parent links are stored apart from the child lists, so a sound tree of children does
			// not prove them. A loop such as 3, 5, 3 never comes to node 0; the step limit ends it
			// and the skeleton is refused.
			int iNode = i, nSteps = 0;
			while (iNode != 0 && nSteps++ <= nNodes)
				iNode = _lNodes[iNode].m_iNodeParent;
			bValid = iNode == 0;
		}
	}
	if (!bValid)
		ThrowError_static("CXR_Skeleton::Read", CStr("Corrupt skeleton. (%s)", _pFileName).Str());
}

void CXR_Skeleton::Read(CDataFile* _pDFile)
{
	const CStr FileName = _pDFile->GetFile()->GetFileName();
	// Read into lists of its own: the skeleton changes only when the whole is valid.
	TList_Vector<CXR_SkeletonNode> lNodes;
	TList_Vector<int16> liNodes;
	TList_Vector<CXR_SkeletonAttachPoint> lAttach;

	// Each count must fit in its entry's data before a list is sized for it.
	auto CheckCount = [&](int32 _n, int _RecordSize) {
		// The product is taken in 64 bits, so a huge count cannot wrap round and pass. 100 nodes
		// of 34 bytes need an entry of at least 3400 bytes.
		if (_n < 0 || int64(_n) * _RecordSize > int64(_pDFile->GetEntrySize()))
			ThrowError("Read", CStr("Corrupt skeleton. (%s)", FileName.Str()).Str());
	};

	// Each search starts from the same saved position, so the entries are found whatever their
	// order in the file.
	_pDFile->PushPosition();
	if (!_pDFile->GetNext("NODES"))
		ThrowError("Read", "No NODES entry.");
	// The count is not in the entry's data but in its user value, where Write puts it through
	// EndEntry.
	int32 nNodes = _pDFile->GetUserData();
	CheckCount(nNodes, XR_NODE_RECORD_SIZE);
	lNodes.SetLen(nNodes);
	for (int i = 0; i < nNodes; i++)
		lNodes[i].Read(_pDFile);
	_pDFile->PopPosition();

	_pDFile->PushPosition();
	if (!_pDFile->GetNext("NODEINDICES"))
		ThrowError("Read", "No NODEINDICES entry.");
	int32 nIndices = _pDFile->GetUserData();
	CheckCount(nIndices, 2);
	liNodes.SetLen(nIndices);
	_pDFile->GetFile()->ReadLE(liNodes.GetBasePtr(), nIndices);
	_pDFile->PopPosition();

	_pDFile->PushPosition();
	// This entry is optional, as Write omits it for a skeleton without attach points; the list
	// then stays empty and replaces the old one.
	if (_pDFile->GetNext("ATTACHPOINTS"))
	{
		int32 nAttach = _pDFile->GetUserData();
		CheckCount(nAttach, XR_ATTACH_RECORD_SIZE);
		lAttach.SetLen(nAttach);
		for (int i = 0; i < nAttach; i++)
			lAttach[i].Read(_pDFile);
	}
	_pDFile->PopPosition();

	// The check comes before the members are replaced, and it also bounds the tracks, so Init does
	// not run into its slot limits afterwards.
	CheckNodes(lNodes, liNodes, FileName.Str());
	m_lNodes = lNodes;
	m_liNodes = liNodes;
	m_lAttachPoints = lAttach;
	Init();
}

void CXR_Skeleton::Write(CDataFile* _pDFile)
{
	_pDFile->BeginEntry("NODES");
	for (int i = 0; i < m_lNodes.Len(); i++)
		m_lNodes[i].Write(_pDFile);
	_pDFile->EndEntry(m_lNodes.Len(), 0);
	_pDFile->BeginEntry("NODEINDICES");
	_pDFile->GetFile()->WriteLE(m_liNodes.GetBasePtr(), m_liNodes.Len());
	_pDFile->EndEntry(m_liNodes.Len(), 0);
	if (m_lAttachPoints.Len())
	{
		_pDFile->BeginEntry("ATTACHPOINTS");
		for (int i = 0; i < m_lAttachPoints.Len(); i++)
			m_lAttachPoints[i].Write(_pDFile);
		_pDFile->EndEntry(m_lAttachPoints.Len(), 0);
	}
}

CXR_SkeletonAttachPoint* CXR_Skeleton::GetAttachPoint(int _iAttach)
{
	if (!m_lAttachPoints.ValidPos(_iAttach))
		return nullptr;
	// Points into the skeleton's own list, so the pointer must not be kept across a Read or a
	// change of that list.
	return &m_lAttachPoints[_iAttach];
}

// ---------------------------------------------------------------------------------
// Tree walks
// ---------------------------------------------------------------------------------
CXR_Skeleton::CWalk* CXR_Skeleton::WalkStack()
{
	// Nodes added after Init: size the stack here.
	if (m_lWalk.Len() < m_lNodes.Len() + 1)
		m_lWalk.SetLen(m_lNodes.Len() + 1);
	return m_lWalk.GetBasePtr();
}

// Children go on in reverse, so the first in the list is popped first and its whole subtree is
// walked before the next child. The capacity test drops children rather than write past the stack.
int CXR_Skeleton::PushChildren(CWalk* _pStack, int _nStack, int _iNode, int _Flags)
{
	const CXR_SkeletonNode& Node = m_lNodes[_iNode];
	const int nCapacity = m_lWalk.Len();
	for (int c = Node.m_nChildren - 1; c >= 0 && _nStack < nCapacity; c--)
	{
		CWalk& Entry = _pStack[_nStack++];
		Entry.m_iNode = m_liNodes[Node.m_iiNodeChildren + c];
		Entry.m_iParent = int16(_iNode);
		Entry.m_Flags = _Flags;
	}
	return _nStack;
}

// Visits a subtree depth first without recursion, a parent before its children; the evaluations
// depend on that order. The visitor returns false to leave out everything below the node, and
// otherwise sets the flags its children receive. At most one visit per node is made, so links that
// loop cannot keep the walk going.
template <class FVisit>
void CXR_Skeleton::Walk(int _iNode, int _Flags, FVisit _Visit)
{
	const int nNodes = m_lNodes.Len();
	if (_iNode < 0 || _iNode >= nNodes)
		return;
	// The stack is a member shared by all walks, so a visitor must not start another Walk.
	// EvalNodeQuat, which the blend visitor calls, follows parent links and does not need it.
	CWalk* pStack = WalkStack();
	int nStack = 1;
	pStack[0].m_iNode = int16(_iNode);
	// Parent -1 marks the start node, for which the evaluations use the matrix passed in.
	pStack[0].m_iParent = -1;
	pStack[0].m_Flags = _Flags;
	for (int nVisits = 0; nStack > 0 && nVisits < nNodes; nVisits++)
	{
		// Copied out, because PushChildren writes the first of the pushed children into this same
		// slot.
		CWalk Entry = pStack[--nStack];
		if (Entry.m_iNode < 0 || Entry.m_iNode >= nNodes)
			continue;
		int ChildFlags = 0;
		if (_Visit(Entry, ChildFlags))
			nStack = PushChildren(pStack, nStack, Entry.m_iNode, ChildFlags);
	}
}

// Multiplies onto _Q the rotations from the node upwards, stopping before node 0, whose own track
// is left out. For the chain 7, 3, 0 a unit _Q becomes the rotation of 7 followed by that of 3.
// The caller sets _Q beforehand; node 0 leaves it unchanged.
void CXR_Skeleton::EvalNodeQuat(int _iNode, const CQuatfp32* _pRot, CQuatfp32& _Q)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::EvalNodeQuat", "XR_ANIM");
	// A chain longer than the node count has a loop: it stops there.
	for (int nSteps = 0; _iNode != 0 && nSteps < m_lNodes.Len(); nSteps++)
	{
		const CXR_SkeletonNode& Node = m_lNodes[_iNode];
		if (Node.m_iRotTrack >= 0 && Node.m_iRotTrack < m_nUsedRotations)
			_Q.Multiply(_pRot[Node.m_iRotTrack], _Q);
		_iNode = Node.m_iNodeParent;
	}
}

void CXR_Skeleton::InitNode_r(int _iNode, CXR_SkeletonInstance* _pInst, const CMat4Dfp32* _pRotMats,
	const CVec3Dfp32* _pMoves, int _nRotMats, int _nMoves)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::InitNode_r", "XR_ANIM");
	Walk(_iNode, 0, [&](const CWalk& _Entry, int&) {
		const CXR_SkeletonNode& Node = m_lNodes[_Entry.m_iNode];
		CMat4Dfp32& Local = _pInst->m_lBoneLocalPos[_Entry.m_iNode];
		if (!_pRotMats)
			Local.Unit();
		else
		{
			if (Node.m_iRotTrack >= 0 && Node.m_iRotTrack < _nRotMats)
				Local = _pRotMats[Node.m_iRotTrack];
			else
				Local.Unit();
			if (Node.m_iMoveTrack >= 0 && Node.m_iMoveTrack < _nMoves)
				Local.SetRow(3, -_pMoves[Node.m_iMoveTrack]);
		}
		return true;
	});
}

void CXR_Skeleton::EvalNode_r(int _iNode, const CMat4Dfp32& _Parent, CXR_SkeletonInstance* _pInst)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::EvalNode_r", "XR_ANIM");
	Walk(_iNode, 0, [&](const CWalk& _Entry, int&) {
		const int iNode = _Entry.m_iNode;
		// Returning false also skips the children, which would otherwise read a parent matrix
		// outside the array.
		if (iNode >= _pInst->m_nBoneTransform)
			return false;
		const CMat4Dfp32& Parent = (_Entry.m_iParent < 0) ? _Parent : _pInst->m_pBoneTransform[_Entry.m_iParent];
		// Rotation about the pivot c: the translation row becomes c - c L.
		CMat4Dfp32 L = _pInst->m_lBoneLocalPos[iNode];
		// The added row keeps the pivot in place. With c = (10, 0, 0) and a quarter turn from X to
		// Y, c L is (0, 10, 0) and the row becomes (10, -10, 0); c then maps to (10, 0, 0),
		// itself.
		const CVec3Dfp32& c = m_lNodes[iNode].m_LocalCenter;
		CVec3Dfp32 v;
		c.MultiplyMatrix(L, v);
		L.SetRow(3, c - v);
		// Local rotation first, then the parent's finished matrix, which the walk has already
		// computed.
		L.Multiply(Parent, _pInst->m_pBoneTransform[iNode]);
		return true;
	});
}

void CXR_Skeleton::EvalPosition_r(int _iNode, const CMat4Dfp32& _Parent, CXR_SkeletonInstance* _pInst)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::EvalPosition_r", "XR_ANIM");
	Walk(_iNode, 0, [&](const CWalk& _Entry, int&) {
		const int iNode = _Entry.m_iNode;
		if (iNode >= _pInst->m_nBoneTransform)
			return false;
		const CMat4Dfp32& Parent = (_Entry.m_iParent < 0) ? _Parent : _pInst->m_pBoneTransform[_Entry.m_iParent];
		const CVec3Dfp32& c = m_lNodes[iNode].m_LocalCenter;
		CVec3Dfp32 v;
		c.MultiplyMatrix(Parent, v);
		// Only the translation row is written; the rotations must already be in the matrices.
		// Children then read the row just written for their parent.
		_pInst->m_pBoneTransform[iNode].SetRow(3, c - v);
		return true;
	});
}

// ---------------------------------------------------------------------------------
// Blending
// ---------------------------------------------------------------------------------
void CXR_Skeleton::BlendTracks_r(int _iNode, fp32 _Blend, const CQuatfp32* _pSrcRot, CQuatfp32* _pDstRot,
	const CVec3Dfp32* /*_pSrcMove*/, CVec3Dfp32* /*_pDstMove*/, uint8* _pRotDone, uint8* /*_pMoveDone*/, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::BlendTracks_r", "XR_ANIM");
	Walk(_iNode, _Flags, [&](const CWalk& _Entry, int& _ChildFlags) {
		const int iNode = _Entry.m_iNode;
		// Flags belong to the node, not the layer, since Walk hands each node what its parent
		// passed on. A value of 1 affects the base node alone, as its children get 0, while 3 and
		// 2 go down unchanged.
		const int Flags = _Entry.m_Flags;
		const CXR_SkeletonNode& Node = m_lNodes[iNode];
		const int t = Node.m_iRotTrack;
		// Several nodes may share a track, and it must be blended once per layer: blending 0.5
		// twice would take it 0.75 of the way.
		if (t >= 0 && t < m_nUsedRotations && !_pRotDone[t])
		{
			_pRotDone[t] = 1;
			if (Flags & CXR_ANIMLAYER_FOLLOWHEADING)
			{
				CQuatfp32 PL, PC, NL;
				PL.Unit();
				PC.Unit();
				NL.Unit();
				// The parent's orientation is taken twice, from the layer's tracks and from the
				// result so far. Parents inside the subtree have been blended by now, so the
				// second includes this layer's effect on them.
				EvalNodeQuat(Node.m_iNodeParent, _pSrcRot, PL);
				EvalNodeQuat(Node.m_iNodeParent, _pDstRot, PC);
				// The turn about Z from the current parent to the layer's, eased.
				CQuatfp32 D;
				SkelConj(PC).Multiply(PL, D);
				CMat4Dfp32 DMat;
				DMat.Unit();
				D.CreateMatrix3x3(DMat);
				fp32 a = CVec2Dfp32(DMat.k[0][0], DMat.k[0][1]).GetAngle();
				// The easing maps 0, 0.5 and 1 to themselves and pulls values between towards the
				// nearer end: 0.25 becomes about 0.146.
				fp32 Eased = fp32((M_Sin((fp64(a) - 0.5) * MMATH_PI) + 1.0) * 0.5);
				CMat4Dfp32 Z, ZT;
				Z.SetZRotation(Eased);
				// The transpose of a rotation is its inverse, so E turns the opposite way to Z.
				Z.Transpose3x3(ZT);
				CQuatfp32 E;
				E.CreateFromMatrix(ZT);
				EvalNodeQuat(iNode, _pSrcRot, NL);
				CQuatfp32 L;
				NL.Multiply(E, L);
				// Removing the current parent's rotation makes L a local rotation again; followed
				// by that parent, it yields the layer's orientation turned by E.
				L.Multiply(SkelConj(PC), L);
				_pDstRot[t].Lerp(L, _Blend, _pDstRot[t]);
			}
			else if (Flags & CXR_ANIMLAYER_WORLDSPACE)
			{
				CQuatfp32 PC, NL;
				PC.Unit();
				NL.Unit();
				EvalNodeQuat(iNode, _pSrcRot, NL);
				EvalNodeQuat(Node.m_iNodeParent, _pDstRot, PC);
				CQuatfp32 L;
				// L followed by the current parent gives NL, so at full blend the node keeps the
				// orientation it has in the layer, however the nodes above it were blended.
				NL.Multiply(SkelConj(PC), L);
				_pDstRot[t].Lerp(L, _Blend, _pDstRot[t]);
			}
			else
				_pDstRot[t].Lerp(_pSrcRot[t], _Blend, _pDstRot[t]);
		}
		// Even bits reach the children only with the odd bit above them.
		_ChildFlags = ((Flags >> 1) | (Flags & 0xAAAA)) & Flags;
		// The walk goes on below nodes that have no track or a finished one, as their children may
		// still have tracks to blend.
		return true;
	});
}

// ---------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------
void CXR_Skeleton::EvalTracks(CXR_Anim_SequenceData*, fp32, CXR_SkeletonInstance*)
{
	ThrowError("EvalTracks", "Obsolete function.");
}

void CXR_Skeleton::EvalAnim(CXR_Anim_SequenceData*, fp32, CXR_SkeletonInstance*, CMat4Dfp32&)
{
	ThrowError("EvalAnim", "Obsolete function.");
}

// Layers are applied in order, each over the result of those before it, and the outcome is left in
// the instance's track lists.
void CXR_Skeleton::EvalTracks(const CXR_AnimLayer* _pLayers, int _nLayers, CXR_SkeletonInstance* _pInst, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::EvalTracks", "XR_ANIM");
	const int nRot = m_nUsedRotations, nMove = m_nUsedMovements;
	_pInst->CreateTracks(nRot, nMove);
	CQuatfp32* R = _pInst->m_lBoneRot.GetBasePtr();
	CVec3Dfp32* V = _pInst->m_lBoneMove.GetBasePtr();
	if (_nLayers <= 0)
	{
		for (int i = 0; i < nRot; i++)
			R[i].Unit();
		for (int i = 0; i < nMove; i++)
			V[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return;
	}
	CQuatfp32 S[XR_SKELETON_MAXROTATIONS];
	CVec3Dfp32 U[XR_SKELETON_MAXMOVEMENTS];
	for (int k = 0; k < _nLayers; k++)
	{
		const CXR_AnimLayer& Layer = _pLayers[k];
		// A layer without a sequence stands for the rest pose, so blending it in fades the earlier
		// layers out towards unit rotations and zero movements.
		if (Layer.m_spSequence)
			Layer.m_spSequence->Eval(Layer.m_Time, S, nRot, U, nMove);
		else
		{
			MRTC_ProfileScope ScopeReset("EvalTracks_reset", "XR_ANIM");
			for (int i = 0; i < nRot; i++)
				S[i].Unit();
			for (int i = 0; i < nMove; i++)
				U[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		// This is done for each layer, so no layer's track 0 reaches the result. Any other
		// non-zero flags keep track 0, which the base modes of EvalAnim read.
		if (_Flags == 0 || (_Flags & CXR_SKELETON_RESETTRACK0))
		{
			S[0].Unit();
			U[0] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		// A whole-skeleton layer at practically full strength replaces all layers beneath it, so
		// nothing needs to be interpolated.
		if (Layer.m_Blend > 0.999f && Layer.m_iBlendBaseNode == 0)
		{
			MRTC_ProfileScope ScopeCopy("EvalTracks_copy", "XR_ANIM");
			for (int i = 0; i < nRot; i++)
				R[i] = S[i];
			for (int i = 0; i < nMove; i++)
				V[i] = U[i];
			continue;
		}
		// The lists may still hold the previous evaluation, so a first layer that does not
		// overwrite them needs a rest pose to blend from; at blend 0.3 it goes three tenths of the
		// way from there.
		if (k == 0)
		{
			MRTC_ProfileScope ScopeZero("EvalTracks_zero", "XR_ANIM");
			for (int i = 0; i < nRot; i++)
				R[i].Unit();
			for (int i = 0; i < nMove; i++)
				V[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		if (Layer.m_iBlendBaseNode != 0)
		{
			uint8 RotDone[XR_SKELETON_MAXROTATIONS];
			uint8 MoveDone[XR_SKELETON_MAXMOVEMENTS];
			// Cleared for each layer, so that a later layer can blend the same tracks again.
			memset(RotDone, 0, sizeof(RotDone));
			memset(MoveDone, 0, sizeof(MoveDone));
			BlendTracks_r(Layer.m_iBlendBaseNode, Layer.m_Blend, S, R, U, V, RotDone, MoveDone, Layer.m_BlendFlags);
			// With this flag all movement tracks are blended, not just those used under the base
			// node; without it a partial layer leaves movements alone.
			if (Layer.m_BlendFlags & CXR_ANIMLAYER_BLENDMOVEMENTS)
				for (int i = 0; i < nMove; i++)
					V[i].Lerp(U[i], Layer.m_Blend, V[i]);
		}
		else
		{
			MRTC_ProfileScope ScopeLerp("EvalTracks_interpolate", "XR_ANIM");
			for (int i = 0; i < nRot; i++)
				R[i].Lerp(S[i], Layer.m_Blend, R[i]);
			for (int i = 0; i < nMove; i++)
				V[i].Lerp(U[i], Layer.m_Blend, V[i]);
		}
	}
}

void CXR_Skeleton::EvalAnim(const CXR_AnimLayer* _pLayers, int _nLayers, CXR_SkeletonInstance* _pInst,
	CMat4Dfp32& _Base, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Skeleton::EvalAnim", "XR_ANIM");
	_pInst->m_pSkeleton = this;
	const int nNodes = m_lNodes.Len();
	if (_pInst->m_lBoneLocalPos.Len() < nNodes || _pInst->m_nBoneTransform < nNodes)
		_pInst->Create(nNodes);
	EvalTracks(_pLayers, _nLayers, _pInst, _Flags);
	const int nRot = m_nUsedRotations;
	// Init never sets fewer than 2, so this normally repeats the size EvalTracks chose; the floor
	// keeps M[0] and M[1] valid below.
	const int nMove = (m_nUsedMovements > 2) ? m_nUsedMovements : 2;
	_pInst->CreateTracks(nRot, nMove);
	// A skeleton whose nodes use no rotation track ends here, before Q[0] is touched, and _Base
	// stays as it came.
	if (!_pInst->m_lBoneRot.Len() || !_pInst->m_lBoneMove.Len())
		return;
	CQuatfp32* Q = _pInst->m_lBoneRot.GetBasePtr();
	CVec3Dfp32* M = _pInst->m_lBoneMove.GetBasePtr();

	// _Base is both input and output, in one of three ways: track 0 replaces it, track 0 is
	// applied in its space and the product goes to both, or it is written into track 0 and then
	// moved on by track 1.
	if (_Flags & CXR_SKELETON_BASEFROMTRACK0)
		SkelMatrix(Q[0], M[0], _Base);
	else if (_Flags & CXR_SKELETON_APPLYTRACK0)
	{
		CMat4Dfp32 T0, T;
		SkelMatrix(Q[0], M[0], T0);
		T0.Multiply(_Base, T);
		Q[0].CreateFromMatrix(T);
		M[0] = T.GetRow(3);
		_Base = T;
	}
	else
	{
		// Track 0 must take the base before track 1 changes it: the pose is built on the base
		// passed in, while the caller gets back the advanced one.
		Q[0].CreateFromMatrix(_Base);
		M[0] = _Base.GetRow(3);
		// Track 1 moves the base; a skeleton without it moves the base by nothing.
		CMat4Dfp32 T1, T;
		if (nRot > 1)
			SkelMatrix(Q[1], M[1], T1);
		else
		{
			T1.Unit();
			T1.SetRow(3, M[1]);
		}
		T1.Multiply(_Base, T);
		_Base = T;
	}

	{
		MRTC_ProfileScope ScopeMat("CreateMatrix", "XR_ANIM");
		// Converted only now, because the branches above may have replaced Q[0]. The matrix array
		// is shared by all skeletons, so evaluations must not overlap, and InitNode_r has to copy
		// from it before the next one.
		for (int i = 0; i < nRot; i++)
		{
			ms_lRotMat[i].Unit();
			Q[i].CreateMatrix3x3(ms_lRotMat[i]);
		}
	}
	InitNode_r(0, _pInst, ms_lRotMat, M, nRot, nMove);
	CMat4Dfp32 Unit;
	Unit.Unit();
	// The parent is a unit matrix because the base rotation already reaches the nodes through
	// track 0; passing _Base here would apply it twice.
	EvalNode_r(0, Unit, _pInst);
}
