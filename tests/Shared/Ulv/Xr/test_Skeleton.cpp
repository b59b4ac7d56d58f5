// Skeletons: the stored records, the checks of Read, track blending and evaluation
// into node matrices against a reference written here in double precision.
#include "AnimTestSupport.h"
#include "XRSkeleton.h"

#include "MDataFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

using namespace NAnimTest;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
// ---------------------------------------------------------------------------------
// Reference maths (double): quaternions (x, y, z, w), the Hamilton product, the
// rotation matrix rows of the engine, points as rows.
// ---------------------------------------------------------------------------------
typedef std::array<double, 4> CQ;
typedef std::array<double, 3> CV;

CQ Q(const CQuatfp32& _q)
{
	return {_q.x, _q.y, _q.z, _q.w};
}
CQ QMul(const CQ& a, const CQ& b)
{
	return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
		a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
CQ QConj(const CQ& a)
{
	return {-a[0], -a[1], -a[2], a[3]};
}
CQ QLerp(const CQ& a, const CQ& b, double t)
{
	double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	CQ r;
	for (int c = 0; c < 4; c++)
		r[c] = (d >= 0.0) ? a[c] + (b[c] - a[c]) * t : (a[c] + b[c]) * t - a[c];
	double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
	for (double& c : r)
		c /= l;
	return r;
}
// p times the rotation matrix of q (rows as the engine writes them).
CV QRotate(const CV& p, const CQ& q)
{
	double x = q[0], y = q[1], z = q[2], w = q[3];
	double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
		{2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
		{2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
	CV r;
	for (int c = 0; c < 3; c++)
		r[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c];
	return r;
}

void ExpectQ(const CQuatfp32& _a, const CQ& _b, double _Tol, const std::string& _What)
{
	// q and -q are one rotation.
	double s = (_a.x * _b[0] + _a.y * _b[1] + _a.z * _b[2] + _a.w * _b[3] < 0.0) ? -1.0 : 1.0;
	for (int c = 0; c < 4; c++)
		EXPECT_NEAR(_a.k[c], s * _b[c], _Tol) << _What << " component " << c;
}

// ---------------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------------
// 0 -> 1 -> 2 -> 3 -> 4 -> 5 -> {6, 7}. Node i turns by rotation track i and moves by
// movement track i, except node 7, which shares rotation track 6 with node 6.
TPtr<CXR_Skeleton> MakeChain()
{
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	spSkel->m_lNodes.SetLen(8);
	for (int i = 0; i < 8; i++)
	{
		CXR_SkeletonNode& Node = spSkel->m_lNodes[i];
		Node = CXR_SkeletonNode();
		Node.m_iNodeParent = int16(i == 0 ? 0 : (i == 7 ? 5 : i - 1));
		Node.m_iRotTrack = int16(i == 7 ? 6 : i);
		Node.m_iMoveTrack = int16(i);
		Node.m_LocalCenter = CVec3Dfp32(fp32(i) * 0.5f, fp32(i % 3), 0.25f * fp32(i));
	}
	spSkel->m_lNodes[0].m_LocalCenter = CVec3Dfp32(0, 0, 0);
	// Child lists: node i (0..4) has child i+1 at position i; node 5 has 6 and 7.
	const int16 liIndices[7] = {1, 2, 3, 4, 5, 6, 7};
	spSkel->m_liNodes.SetLen(7);
	for (int i = 0; i < 7; i++)
		spSkel->m_liNodes[i] = liIndices[i];
	for (int i = 0; i < 5; i++)
	{
		spSkel->m_lNodes[i].m_iiNodeChildren = int16(i);
		spSkel->m_lNodes[i].m_nChildren = 1;
	}
	spSkel->m_lNodes[5].m_iiNodeChildren = 5;
	spSkel->m_lNodes[5].m_nChildren = 2;
	spSkel->Init();
	return spSkel;
}

// A one-frame sequence (its keys come back exactly) of 7 rotation and 8 movement
// tracks, distinct per seed.
TPtr<CXR_Anim_Sequence> MakePose(fp32 _Seed)
{
	std::vector<CQuatfp32> lRot;
	std::vector<CVec3Dfp32> lMove;
	for (int i = 0; i < 7; i++)
		lRot.push_back(Quat(std::sin(_Seed + fp32(i)), std::cos(_Seed * 2.0f + fp32(i)), 0.3f * fp32(i) - _Seed, 1.5f));
	for (int i = 0; i < 8; i++)
		lMove.push_back(CVec3Dfp32(_Seed + fp32(i), 0.5f * fp32(i), -_Seed));
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->AddFrame(MakeFrame(0.0f, lRot, lMove));
	spSeq->Initialize();
	return spSeq;
}

std::vector<CQ> PoseRot(CXR_Anim_Sequence* _pSeq)
{
	std::vector<CQ> l;
	for (int i = 0; i < 7; i++)
		l.push_back(Q(_pSeq->GetFrame(0)->m_lRotKeys[i].m_Rot));
	return l;
}

// The reference model-space rotation below the root: track of the node, then of each
// parent up to (not including) node 0.
CQ RefNodeQuat(CXR_Skeleton* _pSkel, int _iNode, const std::vector<CQ>& _lRot)
{
	CQ q = {0, 0, 0, 1};
	while (_iNode != 0)
	{
		q = QMul(q, _lRot[_pSkel->m_lNodes[_iNode].m_iRotTrack]);
		_iNode = _pSkel->m_lNodes[_iNode].m_iNodeParent;
	}
	return q;
}

std::string WriteSkeletonFile(const std::string& _Path, const std::function<void(CDataFile&)>& _Build)
{
	CDataFile DF;
	DF.Create(CStr(_Path.c_str()), 3, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
	_Build(DF);
	DF.Close();
	return _Path;
}

void ReadSkeleton(const std::string& _Path, CXR_Skeleton* _pSkel)
{
	CDataFile DF;
	DF.Open(_Path.c_str());
	_pSkel->Read(&DF);
	DF.Close();
}
} // namespace

TEST(Skeleton, StoredRecordsGoldenAndReadBack)
{
	CTempFolder Dir;
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	spSkel->m_lNodes.SetLen(2);
	spSkel->m_lNodes[0] = CXR_SkeletonNode();
	spSkel->m_lNodes[0].m_iNodeParent = 0;
	spSkel->m_lNodes[0].m_nChildren = 1;
	CXR_SkeletonNode& Node = spSkel->m_lNodes[1];
	Node = CXR_SkeletonNode();
	Node.m_LocalCenter = CVec3Dfp32(1, 2, 3);
	Node.m_Flags = 5;
	Node.m_iiNodeChildren = 1;
	Node.m_nChildren = 0;
	Node.m_iNodeParent = 0;
	Node.m_ParamA = 0.5f;
	Node.m_ParamB = 2.0f;
	Node.m_iRotTrack = 3;
	Node.m_iMoveTrack = 4;
	spSkel->m_liNodes.SetLen(1);
	spSkel->m_liNodes[0] = 1;
	CXR_SkeletonAttachPoint Attach;
	Attach.m_iNode = 1;
	Attach.m_Flags = 7;
	Attach.m_LocalPos = CVec3Dfp32(-1, 0.5f, 4);
	spSkel->m_lAttachPoints.Add(Attach);
	std::string Path = WriteSkeletonFile(Dir / "skel.xmd", [&](CDataFile& _DF) { spSkel->Write(&_DF); });

	CDataFile DF;
	DF.Open(Path.c_str());
	ASSERT_TRUE(DF.GetNext("NODES"));
	EXPECT_EQ(DF.GetUserData(), 2);
	EXPECT_EQ(DF.GetUserData2(), 0);
	TList_Vector<uint8> lNodes = DF.ReadEntry();
	ASSERT_EQ(lNodes.Len(), 2 * 34);
	CBytes Record(lNodes.GetBasePtr() + 34, lNodes.GetBasePtr() + 68);
	EXPECT_EQ(Record, CImage().U16(0x0100).F32(1).F32(2).F32(3).U16(5).U16(1).U16(0).U16(0).F32(0.5f).F32(2.0f).U16(3).U16(4).m_Bytes);
	ASSERT_TRUE(DF.GetNext("NODEINDICES"));
	EXPECT_EQ(DF.GetUserData(), 1);
	ASSERT_TRUE(DF.GetNext("ATTACHPOINTS"));
	EXPECT_EQ(DF.GetUserData(), 1);
	TList_Vector<uint8> lAttach = DF.ReadEntry();
	EXPECT_EQ(CBytes(lAttach.GetBasePtr(), lAttach.GetBasePtr() + lAttach.Len()),
		CImage().U16(0x0100).U16(1).U16(7).F32(-1).F32(0.5f).F32(4).m_Bytes);
	DF.Close();

	TPtr<CXR_Skeleton> spBack = new CXR_Skeleton;
	ReadSkeleton(Path, spBack);
	ASSERT_EQ(spBack->m_lNodes.Len(), 2);
	EXPECT_EQ(spBack->m_lNodes[1].m_LocalCenter.z, 3.0f);
	EXPECT_EQ(spBack->m_lNodes[1].m_ParamB, 2.0f);
	EXPECT_EQ(spBack->m_lNodes[1].m_iMoveTrack, 4);
	EXPECT_EQ(spBack->m_nUsedRotations, 4);
	EXPECT_EQ(spBack->m_nUsedMovements, 5);
	ASSERT_NE(spBack->GetAttachPoint(0), nullptr);
	EXPECT_EQ(spBack->GetAttachPoint(0)->m_LocalPos.y, 0.5f);
	EXPECT_EQ(spBack->GetAttachPoint(1), nullptr);
	EXPECT_EQ(spBack->GetAttachPoint(-1), nullptr);

	// Rotation track 1 brings movement track 1; a file without attach points has none.
	spSkel->m_lNodes[1].m_iRotTrack = 1;
	spSkel->m_lNodes[1].m_iMoveTrack = 6;
	spSkel->m_lAttachPoints.SetLen(0);
	WriteSkeletonFile(Path, [&](CDataFile& _DF) { spSkel->Write(&_DF); });
	ReadSkeleton(Path, spBack);
	EXPECT_EQ(spBack->m_lNodes[1].m_iMoveTrack, 1);
	EXPECT_EQ(spBack->GetAttachPoint(0), nullptr);

	// Track -1 means none (a converted bone without a slot) and is read as it is.
	spSkel->m_lNodes[1].m_iRotTrack = -1;
	spSkel->m_lNodes[1].m_iMoveTrack = -1;
	WriteSkeletonFile(Path, [&](CDataFile& _DF) { spSkel->Write(&_DF); });
	ReadSkeleton(Path, spBack);
	EXPECT_EQ(spBack->m_lNodes[1].m_iRotTrack, -1);
	EXPECT_EQ(spBack->m_lNodes[1].m_iMoveTrack, -1);
	EXPECT_EQ(spBack->m_nUsedRotations, 1); // the root's track 0 only
}

TEST(Skeleton, InitLimitsTheTracks)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	spSkel->m_lNodes[3].m_iRotTrack = 127;
	spSkel->Init();
	EXPECT_EQ(spSkel->m_nUsedRotations, 128);
	spSkel->m_lNodes[3].m_iRotTrack = 128;
	auto Raised = RaisedOf([&] { spSkel->Init(); });
	EXPECT_EQ(Raised.first, "Too many rotation-slots used.");
	EXPECT_EQ(Raised.second, "class CXR_Skeleton::Init");
	spSkel->m_lNodes[3].m_iRotTrack = 3;
	spSkel->m_lNodes[3].m_iMoveTrack = 32;
	EXPECT_EQ(MessageOf([&] { spSkel->Init(); }), "Too many movement-slots used.");
	spSkel->m_lNodes[3].m_iMoveTrack = 31;
	spSkel->Init();
	EXPECT_EQ(spSkel->m_nUsedMovements, 32);

	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	CMat4Dfp32 Base;
	Base.Unit();
	EXPECT_EQ(MessageOf([&] { spSkel->EvalAnim(nullptr, 0.0f, spInst, Base); }), "Obsolete function.");
	EXPECT_EQ(MessageOf([&] { spSkel->EvalTracks(nullptr, 0.0f, spInst); }), "Obsolete function.");
}

TEST(Skeleton, EvalTracksBlendsTheLayers)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_Anim_Sequence> spA = MakePose(0.3f), spB = MakePose(1.7f);
	const std::vector<CQ> A = PoseRot(spA), B = PoseRot(spB);
	const CQ I = {0, 0, 0, 1};
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	auto R = [&](int i) -> CQuatfp32& { return spInst->m_lBoneRot[i]; };

	// No layers: identity and zero.
	spSkel->EvalTracks(nullptr, 0, spInst, 0);
	ASSERT_EQ(spInst->m_lBoneRot.Len(), 7);
	ASSERT_EQ(spInst->m_lBoneMove.Len(), 8);
	for (int i = 0; i < 7; i++)
		ExpectQ(R(i), I, 0.0, "no layers");
	EXPECT_EQ(spInst->m_lBoneMove[7].x, 0.0f);

	// Weight 1 over the whole skeleton copies the pose exactly; flags 0 reset track 0.
	CXR_AnimLayer Copy(spA, 0.0f, 1.0f);
	spSkel->EvalTracks(&Copy, 1, spInst, 0);
	ExpectQ(R(0), I, 0.0, "track 0 reset");
	EXPECT_EQ(spInst->m_lBoneMove[0].x, 0.0f);
	for (int i = 1; i < 7; i++)
		EXPECT_EQ(memcmp(&R(i), &spA->GetFrame(0)->m_lRotKeys[i].m_Rot, sizeof(CQuatfp32)), 0) << i;
	EXPECT_EQ(spInst->m_lBoneMove[5].x, spA->GetFrame(0)->m_lMoveKeys[5].m_Move.x);
	spSkel->EvalTracks(&Copy, 1, spInst, CXR_SKELETON_APPLYTRACK0);
	ExpectQ(R(0), A[0], 0.0, "track 0 kept with flag 4");

	// A first layer of 0.5 blends from the identity, not from what the instance held.
	CXR_AnimLayer Half(spA, 0.0f, 0.5f);
	spSkel->EvalTracks(&Half, 1, spInst, 0);
	for (int i = 1; i < 7; i++)
		ExpectQ(R(i), QLerp(I, A[i], 0.5), 1e-6, "half from identity");

	// A layer on base node 5: nodes 6 and 7 share track 6, blended once.
	CXR_AnimLayer lShared[2] = {CXR_AnimLayer(spA, 0.0f, 1.0f), CXR_AnimLayer(spB, 0.0f, 0.5f, 5, 0)};
	spSkel->EvalTracks(lShared, 2, spInst, 0);
	for (int i = 1; i < 5; i++)
		ExpectQ(R(i), A[i], 0.0, "outside the subtree");
	ExpectQ(R(5), QLerp(A[5], B[5], 0.5), 1e-6, "base node");
	ExpectQ(R(6), QLerp(A[6], B[6], 0.5), 1e-6, "shared track once");
	EXPECT_EQ(spInst->m_lBoneMove[6].x, spA->GetFrame(0)->m_lMoveKeys[6].m_Move.x); // movements stay
	lShared[1].m_BlendFlags = CXR_ANIMLAYER_BLENDMOVEMENTS;
	spSkel->EvalTracks(lShared, 2, spInst, 0);
	EXPECT_NEAR(spInst->m_lBoneMove[6].x, 0.5f * (spA->GetFrame(0)->m_lMoveKeys[6].m_Move.x + spB->GetFrame(0)->m_lMoveKeys[6].m_Move.x), 1e-6);

	// World-space blend at base node 5: flags 1 at node 5 only, flags 3 also below it.
	for (int Flags : {1, 3})
	{
		CXR_AnimLayer lWorld[2] = {CXR_AnimLayer(spA, 0.0f, 1.0f), CXR_AnimLayer(spB, 0.0f, 0.5f, 5, Flags)};
		spSkel->EvalTracks(lWorld, 2, spInst, 0);
		std::vector<CQ> Ref = A;
		Ref[0] = I;
		auto World = [&](int iNode) {
			int t = spSkel->m_lNodes[iNode].m_iRotTrack;
			CQ L = QMul(RefNodeQuat(spSkel, iNode, B), QConj(RefNodeQuat(spSkel, spSkel->m_lNodes[iNode].m_iNodeParent, Ref)));
			Ref[t] = QLerp(Ref[t], L, 0.5);
		};
		World(5);
		if (Flags == 3)
			World(6);
		else
			Ref[6] = QLerp(Ref[6], B[6], 0.5);
		std::string What = "world-space flags " + std::to_string(Flags);
		ExpectQ(R(5), Ref[5], 1e-5, What + " node 5");
		ExpectQ(R(6), Ref[6], 1e-5, What + " node 6");
	}

	// A layer without a sequence is the identity pose: at weight 0.5 after pose A, every
	// track goes half way back to the identity and every movement to half its length.
	CXR_AnimLayer lEmpty[2] = {CXR_AnimLayer(spA, 0.0f, 1.0f), CXR_AnimLayer(nullptr, 0.0f, 0.5f)};
	spSkel->EvalTracks(lEmpty, 2, spInst, CXR_SKELETON_APPLYTRACK0);
	for (int i = 0; i < 7; i++)
		ExpectQ(R(i), QLerp(A[i], I, 0.5), 1e-6, "towards the identity " + std::to_string(i));
	EXPECT_NEAR(spInst->m_lBoneMove[5].x, 0.5f * spA->GetFrame(0)->m_lMoveKeys[5].m_Move.x, 1e-6);
}

TEST(Skeleton, HeadingFollowingBlendKeepsTheLayerBelowTheTurn)
{
	// With weight 1 the node's model-space rotation becomes the layer's turned by the
	// eased heading difference: L = N_L E conj(P_C).
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_Anim_Sequence> spA = MakePose(0.3f), spB = MakePose(1.1f);
	CXR_AnimLayer lLayers[2] = {CXR_AnimLayer(spA, 0.0f, 1.0f), CXR_AnimLayer(spB, 0.0f, 1.0f, 5, CXR_ANIMLAYER_FOLLOWHEADING)};
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spSkel->EvalTracks(lLayers, 2, spInst, 0);
	std::vector<CQ> A = PoseRot(spA), B = PoseRot(spB);
	A[0] = {0, 0, 0, 1};
	CQ PL = RefNodeQuat(spSkel, 4, B), PC = RefNodeQuat(spSkel, 4, A), NL = RefNodeQuat(spSkel, 5, B);
	CQ D = QMul(QConj(PC), PL);
	// Row 0 of D's matrix gives the heading in turns.
	CV Row0 = QRotate({1, 0, 0}, D);
	double a = std::atan2(Row0[1], Row0[0]) / (2.0 * M_PI);
	if (a < 0.0)
		a += 1.0;
	double Eased = (std::sin((a - 0.5) * M_PI) + 1.0) * 0.5;
	// The transpose of the Z rotation by Eased turns is the rotation by -Eased: with the
	// engine's rows (cos, sin, 0), (-sin, cos, 0) that is the quaternion (0, 0, sin(pi e), cos(pi e)).
	CQ E = {0, 0, std::sin(M_PI * Eased), std::cos(M_PI * Eased)};
	CQ L = QMul(QMul(NL, E), QConj(PC));
	ExpectQ(spInst->m_lBoneRot[5], L, 1e-5, "heading-following node 5");
	// Node 6 without flag 8 is a plain copy.
	ExpectQ(spInst->m_lBoneRot[6], B[6], 1e-6, "node 6");
}

TEST(Skeleton, EvalAnimMatrices)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_Anim_Sequence> spA = MakePose(0.6f);
	CXR_AnimLayer Layer(spA, 0.0f, 1.0f);
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;

	// Without flags: node 0 ends at the incoming base, the base moves by track 1.
	CMat4Dfp32 BaseIn;
	BaseIn.Unit();
	Quat(0.1f, 0.7f, -0.2f, 0.6f).CreateMatrix3x3(BaseIn);
	BaseIn.SetRow(3, CVec3Dfp32(5, -2, 1));
	CMat4Dfp32 Base = BaseIn;
	spSkel->EvalAnim(&Layer, 1, spInst, Base, 0);
	ASSERT_EQ(spInst->m_nBoneTransform, 8);
	EXPECT_EQ(spInst->m_pSkeleton, spSkel.Get());
	EXPECT_TRUE(spInst->m_pBoneTransform[0].AlmostEqual(BaseIn, 1e-5f));
	CMat4Dfp32 T1, Moved;
	T1.Unit();
	spA->GetFrame(0)->m_lRotKeys[1].m_Rot.CreateMatrix3x3(T1);
	T1.SetRow(3, spA->GetFrame(0)->m_lMoveKeys[1].m_Move);
	T1.Multiply(BaseIn, Moved);
	EXPECT_TRUE(Base.AlmostEqual(Moved, 1e-5f));

	// Flag 1: every node transforms p as ((p - c) Rot + c + Move) Parent, the root by
	// the animation's own track 0.
	spSkel->EvalAnim(&Layer, 1, spInst, Base, CXR_SKELETON_BASEFROMTRACK0);
	std::function<CV(int, CV)> RefTransform = [&](int iNode, CV p) {
		const CXR_SkeletonNode& Node = spSkel->m_lNodes[iNode];
		CQ Rot = Q(spA->GetFrame(0)->m_lRotKeys[Node.m_iRotTrack].m_Rot);
		const CVec3Dfp32& m = spA->GetFrame(0)->m_lMoveKeys[Node.m_iMoveTrack].m_Move;
		const CVec3Dfp32& c = Node.m_LocalCenter;
		CV r = QRotate({p[0] - c.x, p[1] - c.y, p[2] - c.z}, Rot);
		for (int k = 0; k < 3; k++)
			r[k] += c.k[k] + m.k[k];
		return (iNode == 0) ? r : RefTransform(Node.m_iNodeParent, r);
	};
	for (int iNode = 0; iNode < 8; iNode++)
	{
		CVec3Dfp32 p(1.5f, -0.5f, 2.0f);
		CVec3Dfp32 Got;
		p.MultiplyMatrix(spInst->m_pBoneTransform[iNode], Got);
		CV Want = RefTransform(iNode, {1.5, -0.5, 2.0});
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Got.k[k], Want[k], 1e-4) << "node " << iNode << " axis " << k;
	}
	CMat4Dfp32 Root;
	Root.Unit();
	spA->GetFrame(0)->m_lRotKeys[0].m_Rot.CreateMatrix3x3(Root);
	Root.SetRow(3, spA->GetFrame(0)->m_lMoveKeys[0].m_Move);
	EXPECT_TRUE(Base.AlmostEqual(Root, 1e-6f));
}

// Flag 4 puts the animation's track 0 on top of the base: every node ends where flag 1
// puts it, times the incoming base, and the base and track 0 become that product.
TEST(Skeleton, EvalAnimAppliesTrackZeroOnTopOfTheBase)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_Anim_Sequence> spA = MakePose(0.9f);
	CXR_AnimLayer Layer(spA, 0.0f, 1.0f);
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;

	CMat4Dfp32 Own;
	Own.Unit();
	spSkel->EvalAnim(&Layer, 1, spInst, Own, CXR_SKELETON_BASEFROMTRACK0);
	std::vector<CMat4Dfp32> lOwn(spInst->m_pBoneTransform, spInst->m_pBoneTransform + 8);

	CMat4Dfp32 BaseIn;
	BaseIn.Unit();
	Quat(-0.3f, 0.2f, 0.8f, 0.4f).CreateMatrix3x3(BaseIn);
	BaseIn.SetRow(3, CVec3Dfp32(-4, 7, 3));
	CMat4Dfp32 Base = BaseIn;
	spSkel->EvalAnim(&Layer, 1, spInst, Base, CXR_SKELETON_APPLYTRACK0);

	CMat4Dfp32 Want;
	Own.Multiply(BaseIn, Want);
	EXPECT_TRUE(Base.AlmostEqual(Want, 1e-4f));
	for (int iNode = 0; iNode < 8; iNode++)
	{
		CMat4Dfp32 Node;
		lOwn[size_t(iNode)].Multiply(BaseIn, Node);
		EXPECT_TRUE(spInst->m_pBoneTransform[iNode].AlmostEqual(Node, 1e-4f)) << "node " << iNode;
	}
	CMat4Dfp32 Track0;
	Track0.Unit();
	spInst->m_lBoneRot[0].CreateMatrix3x3(Track0);
	Track0.SetRow(3, spInst->m_lBoneMove[0]);
	EXPECT_TRUE(Track0.AlmostEqual(Want, 1e-4f));
}

// A skeleton with one rotation track still has movement track 1: without flags the base
// moves by that movement alone, and the root ends at the incoming base.
TEST(Skeleton, EvalAnimWithoutRotationTrackOneMovesTheBaseOnly)
{
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	spSkel->m_lNodes.SetLen(2);
	for (int i = 0; i < 2; i++)
	{
		CXR_SkeletonNode& Node = spSkel->m_lNodes[i];
		Node = CXR_SkeletonNode();
		Node.m_iNodeParent = 0;
		Node.m_iRotTrack = 0;
		Node.m_iMoveTrack = 0;
	}
	spSkel->m_liNodes.SetLen(1);
	spSkel->m_liNodes[0] = 1;
	spSkel->m_lNodes[0].m_iiNodeChildren = 0;
	spSkel->m_lNodes[0].m_nChildren = 1;
	spSkel->Init();
	ASSERT_EQ(spSkel->m_nUsedRotations, 1);
	ASSERT_EQ(spSkel->m_nUsedMovements, 2);

	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->AddFrame(MakeFrame(0.0f, {Quat(0.4f, 0.1f, 0.2f, 0.9f)}, {CVec3Dfp32(9, 9, 9), CVec3Dfp32(1, 2, 3)}));
	spSeq->Initialize();
	CXR_AnimLayer Layer(spSeq, 0.0f, 1.0f);
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;

	CMat4Dfp32 BaseIn;
	BaseIn.Unit();
	Quat(0.0f, 0.0f, 0.6f, 0.8f).CreateMatrix3x3(BaseIn);
	BaseIn.SetRow(3, CVec3Dfp32(10, 20, 30));
	CMat4Dfp32 Base = BaseIn;
	spSkel->EvalAnim(&Layer, 1, spInst, Base, 0);

	CMat4Dfp32 Moved = BaseIn;
	CVec3Dfp32 Row3;
	CVec3Dfp32(1, 2, 3).MultiplyMatrix(BaseIn, Row3);
	Moved.SetRow(3, Row3);
	EXPECT_TRUE(Base.AlmostEqual(Moved, 1e-4f));
	EXPECT_TRUE(spInst->m_pBoneTransform[0].AlmostEqual(BaseIn, 1e-5f));
}

// EvalPosition_r rewrites only translation rows, to c - c Parent, down the tree with each
// node's new matrix as its children's parent; a node outside the list changes nothing.
TEST(Skeleton, EvalPositionRewritesTheTranslationRows)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_Anim_Sequence> spA = MakePose(0.3f);
	CXR_AnimLayer Layer(spA, 0.0f, 1.0f);
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	CMat4Dfp32 Base;
	Base.Unit();
	spSkel->EvalAnim(&Layer, 1, spInst, Base, CXR_SKELETON_BASEFROMTRACK0);
	std::vector<CMat4Dfp32> lBefore(spInst->m_pBoneTransform, spInst->m_pBoneTransform + 8);

	CMat4Dfp32 Parent;
	Parent.Unit();
	Quat(0.5f, -0.5f, 0.5f, 0.5f).CreateMatrix3x3(Parent);
	Parent.SetRow(3, CVec3Dfp32(2, -3, 4));
	for (int iOutside : {-1, 8})
	{
		spSkel->EvalPosition_r(iOutside, Parent, spInst);
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(memcmp(&spInst->m_pBoneTransform[i], &lBefore[size_t(i)], sizeof(CMat4Dfp32)), 0) << iOutside;
	}

	spSkel->EvalPosition_r(0, Parent, spInst);
	// Reference: the parents come first in index order (node 7 hangs below node 5).
	std::vector<CV> lRow3(8);
	for (int i = 0; i < 8; i++)
	{
		const CXR_SkeletonNode& Node = spSkel->m_lNodes[i];
		const CVec3Dfp32& c = Node.m_LocalCenter;
		for (int k = 0; k < 3; k++)
		{
			// The parent's rotation rows are its old ones, its translation row the new one.
			const CMat4Dfp32& P = (i == 0) ? Parent : lBefore[size_t(Node.m_iNodeParent)];
			const double t = (i == 0) ? double(Parent.k[3][k]) : lRow3[size_t(Node.m_iNodeParent)][size_t(k)];
			const double v = double(c.x) * P.k[0][k] + double(c.y) * P.k[1][k] + double(c.z) * P.k[2][k] + t;
			lRow3[size_t(i)][size_t(k)] = double(c.k[k]) - v;
		}
	}
	for (int i = 0; i < 8; i++)
	{
		const CMat4Dfp32& M = spInst->m_pBoneTransform[i];
		for (int r = 0; r < 3; r++)
			EXPECT_TRUE(M.GetRow(r) == lBefore[size_t(i)].GetRow(r)) << "node " << i << " row " << r;
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(M.k[3][k], lRow3[size_t(i)][size_t(k)], 1e-4) << "node " << i << " axis " << k;
	}
}

// InitNode_r: without rotation matrices every local matrix is the identity; a rotation
// track past the given count gives an identity rotation, the movement still applies.
TEST(Skeleton, InitNodeFallsBackToTheIdentity)
{
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(8);
	std::vector<CMat4Dfp32> lRot(8);
	std::vector<CVec3Dfp32> lMove(8);
	for (int i = 0; i < 8; i++)
	{
		lRot[size_t(i)].Unit();
		Quat(fp32(i), 1.0f, 0.5f, 2.0f).CreateMatrix3x3(lRot[size_t(i)]);
		lMove[size_t(i)] = CVec3Dfp32(fp32(i), -fp32(i), 1.0f);
		spInst->m_lBoneLocalPos[i] = lRot[size_t(i)];
	}
	CMat4Dfp32 Unit;
	Unit.Unit();
	spSkel->InitNode_r(0, spInst, nullptr, lMove.data(), 0, 8);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(memcmp(&spInst->m_lBoneLocalPos[i], &Unit, sizeof(Unit)), 0) << "node " << i;

	spSkel->InitNode_r(0, spInst, lRot.data(), lMove.data(), 3, 8);
	for (int i = 0; i < 8; i++)
	{
		const int iRot = spSkel->m_lNodes[i].m_iRotTrack;
		CMat4Dfp32 Want = (iRot < 3) ? lRot[size_t(iRot)] : Unit;
		Want.SetRow(3, -lMove[size_t(i)]);
		EXPECT_EQ(memcmp(&spInst->m_lBoneLocalPos[i], &Want, sizeof(Want)), 0) << "node " << i;
	}
}

TEST(Skeleton, CorruptTreesAreRefused)
{
	CTempFolder Dir;
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CXR_Skeleton&)> m_Break;
	} lCases[] = {
		{"child twice", [](CXR_Skeleton& s) { s.m_liNodes[1] = 1; }},
		{"cycle", [](CXR_Skeleton& s) { s.m_liNodes[4] = 1; }},
		{"root as a child", [](CXR_Skeleton& s) { s.m_liNodes[2] = 0; }},
		{"child out of range", [](CXR_Skeleton& s) { s.m_liNodes[3] = 8; }},
		{"child list past the indices", [](CXR_Skeleton& s) { s.m_lNodes[5].m_nChildren = 3; }},
		{"negative child count", [](CXR_Skeleton& s) { s.m_lNodes[2].m_nChildren = -1; }},
		{"parent out of range", [](CXR_Skeleton& s) { s.m_lNodes[4].m_iNodeParent = -1; }},
		{"parent loop", [](CXR_Skeleton& s) {
			 s.m_lNodes[3].m_iNodeParent = 4;
			 s.m_lNodes[4].m_iNodeParent = 3;
		 }},
		{"rotation track below -1", [](CXR_Skeleton& s) { s.m_lNodes[2].m_iRotTrack = -2; }},
		{"movement track below -1", [](CXR_Skeleton& s) { s.m_lNodes[2].m_iMoveTrack = -2; }},
		{"movement track 32", [](CXR_Skeleton& s) { s.m_lNodes[2].m_iMoveTrack = 32; }},
		{"unreached node", [](CXR_Skeleton& s) { s.m_lNodes[5].m_nChildren = 1; }},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CXR_Skeleton> spBad = MakeChain();
		c.m_Break(*spBad);
		std::string Path = WriteSkeletonFile(Dir / "bad.xmd", [&](CDataFile& _DF) { spBad->Write(&_DF); });
		TPtr<CXR_Skeleton> spSkel = MakeChain();
		std::string Message = MessageOf([&] { ReadSkeleton(Path, spSkel); });
		EXPECT_EQ(Message, "Corrupt skeleton. (" + Path + ")") << c.m_pWhat;
		EXPECT_EQ(spSkel->m_lNodes.Len(), 8) << "left as it was: " << c.m_pWhat;
	}
	// Missing entries and record versions.
	std::string Path = WriteSkeletonFile(Dir / "none.xmd", [&](CDataFile& _DF) {
		_DF.BeginEntry("OTHER");
		_DF.EndEntry(0, 0);
	});
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	auto Raised = RaisedOf([&] { ReadSkeleton(Path, spSkel); });
	EXPECT_EQ(Raised.first, "No NODES entry.");
	EXPECT_EQ(Raised.second, "class CXR_Skeleton::Read");
	Path = WriteSkeletonFile(Dir / "ver.xmd", [&](CDataFile& _DF) {
		_DF.BeginEntry("NODES");
		_DF.GetFile()->Write(CImage().U16(0x0101).Bytes(CBytes(32, 0)).m_Bytes.data(), 34);
		_DF.EndEntry(1, 0);
		_DF.BeginEntry("NODEINDICES");
		_DF.EndEntry(0, 0);
	});
	EXPECT_EQ(MessageOf([&] { ReadSkeleton(Path, spSkel); }), "Unsupported node version. (0101)");
	TPtr<CXR_Skeleton> spOne = new CXR_Skeleton;
	spOne->m_lNodes.SetLen(1);
	spOne->m_lNodes[0] = CXR_SkeletonNode();
	Path = WriteSkeletonFile(Dir / "noidx.xmd", [&](CDataFile& _DF) {
		_DF.BeginEntry("NODES");
		spOne->m_lNodes[0].Write(&_DF);
		_DF.EndEntry(1, 0);
	});
	EXPECT_EQ(MessageOf([&] { ReadSkeleton(Path, spSkel); }), "No NODEINDICES entry.");
	Path = WriteSkeletonFile(Dir / "attach.xmd", [&](CDataFile& _DF) {
		spOne->Write(&_DF);
		_DF.BeginEntry("ATTACHPOINTS");
		_DF.GetFile()->Write(CImage().U16(0x0200).Bytes(CBytes(16, 0)).m_Bytes.data(), 18);
		_DF.EndEntry(1, 0);
	});
	EXPECT_EQ(MessageOf([&] { ReadSkeleton(Path, spSkel); }), "Invalid attachpoint version: 0200");
	// A count beyond its entry is refused before anything is sized.
	Path = WriteSkeletonFile(Dir / "count.xmd", [&](CDataFile& _DF) {
		_DF.BeginEntry("NODES");
		spOne->m_lNodes[0].Write(&_DF);
		_DF.EndEntry(0x7fffffff, 0);
	});
	EXPECT_EQ(MessageOf([&] { ReadSkeleton(Path, spSkel); }), "Corrupt skeleton. (" + Path + ")");
}

TEST(Skeleton, EveryTruncationOfASkeletonFileFailsNamingIt)
{
	CTempFolder Dir;
	TPtr<CXR_Skeleton> spSkel = MakeChain();
	CXR_SkeletonAttachPoint Attach;
	Attach.m_iNode = 6;
	spSkel->m_lAttachPoints.Add(Attach);
	std::string Path = WriteSkeletonFile(Dir / "whole.xmd", [&](CDataFile& _DF) { spSkel->Write(&_DF); });
	std::vector<uint8> lWhole = NTestSupport::ReadBytes(Path);
	std::string Cut = Dir / "cut.xmd";
	for (size_t n = 0; n < lWhole.size(); n++)
	{
		NTestSupport::WriteBytes(Cut, std::vector<uint8>(lWhole.begin(), lWhole.begin() + n));
		TPtr<CXR_Skeleton> spRead = new CXR_Skeleton;
		std::string Message = MessageOf([&] { ReadSkeleton(Cut, spRead); });
		EXPECT_NE(Message.find("cut.xmd"), std::string::npos) << n << ": " << Message;
	}
	TPtr<CXR_Skeleton> spRead = new CXR_Skeleton;
	ReadSkeleton(Path, spRead);
	EXPECT_EQ(spRead->m_lNodes.Len(), 8);
	EXPECT_EQ(spRead->m_nUsedRotations, 7);
}

TEST(Skeleton, LayerCreateRefillsTheRecord)
{
	TPtr<CXR_Anim_SequenceData> spA = new CXR_Anim_Sequence;
	TPtr<CXR_Anim_SequenceData> spB = new CXR_Anim_Sequence;
	CXR_AnimLayer Layer(spA, 0.5f, 0.25f, 3, 1);
	Layer.m_Param0 = Layer.m_Param1 = 0.1f;
	EXPECT_FLOAT_EQ(Layer.m_TimeScale, 1.0f);
	EXPECT_FLOAT_EQ(Layer.m_UnloopedTime, 0.5f);
	Layer.Create(spB, 0.75f, 2.0f, 0.5f, 4, 0);
	EXPECT_EQ(Layer.m_spSequence.Get(), spB.Get());
	EXPECT_FLOAT_EQ(Layer.m_Time, 0.75f);
	EXPECT_FLOAT_EQ(Layer.m_TimeScale, 2.0f);
	EXPECT_FLOAT_EQ(Layer.m_Blend, 0.5f);
	EXPECT_EQ(Layer.m_iBlendBaseNode, 4);
	EXPECT_EQ(Layer.m_BlendFlags, 0);
	EXPECT_FLOAT_EQ(Layer.m_Param0, 1.0f);
	EXPECT_FLOAT_EQ(Layer.m_Param1, 1.0f);
	EXPECT_FLOAT_EQ(Layer.m_UnloopedTime, 0.75f);
	// The record held the only other reference to A: releasing it leaves A with ours.
	EXPECT_EQ(spA->MRTC_ReferenceCount(), 1);
	EXPECT_EQ(spB->MRTC_ReferenceCount(), 2);
}
