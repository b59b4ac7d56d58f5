// Compressed animation sets against plain uniform key sampling (every k-th frame kept,
// rotations in the same 16-bit form), on generated sets of 20-40 node chains with
// 30-120 frames per sequence. No Debian package offers a key reducer to compare with,
// so the peer is the plain method a user would otherwise reach for.
//
// BM_AnimCompress_Error/set/method (one run): maximum and mean rotation error
// (radians, over every track at every source key time and every middle between two)
// of Compress (method 0) and of uniform sampling (method 1) at equal stored size (the
// smallest k whose tables are not larger than the compressed set's), both evaluated by
// the engine's Hermite segments.
// BM_AnimCompress_Compress: the time of Compress on a set.
// BM_AnimCompress_EvalAnim: CXR_Skeleton::EvalAnim per bone on the plain keyframe set
// (/0) and the compressed set (/1), one layer.
#include "Shared/Ulv/Xr/AnimGenerate.h"
#include "XRAnimCompressed.h"
#include "XRSkeleton.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace NAnimTest;

namespace
{
const int SEQUENCES = 6;

// Bytes of the compressed set's tables.
int64 StoredBytes(const CXR_Anim_Compressed& _Set)
{
	return int64(_Set.m_lQuats.Len()) * 8 + int64(_Set.m_lMoves.Len()) * 12 + int64(_Set.m_liTracks.Len()) * 2 +
		   int64(_Set.m_liQuats.Len()) * 2 + int64(_Set.m_lKeyTimes.Len()) * 4 + int64(_Set.m_lTracks.Len()) * 4 +
		   int64(_Set.m_lspSequences.Len()) * 16;
}

// The frames of _pSeq kept by uniform sampling: 0, k, 2k, ... and the last.
std::vector<int> UniformFrames(int _nFrames, int _k)
{
	std::vector<int> l;
	for (int f = 0; f < _nFrames; f += _k)
		l.push_back(f);
	if (l.back() != _nFrames - 1)
		l.push_back(_nFrames - 1);
	return l;
}

// Bytes of a uniformly sampled set: a key time, 8 bytes per rotation and 12 per
// movement key for every kept frame.
int64 UniformBytes(const CXR_Anim_Base& _Set, int _k)
{
	int64 n = 0;
	for (int s = 0; s < _Set.m_lspSequences.Len(); s++)
	{
		CXR_Anim_Sequence* pSeq = static_cast<CXR_Anim_Sequence*>(_Set.m_lspSequences[s].Get());
		const CXR_Anim_Keyframe* pFrame = pSeq->GetFrame(0);
		n += int64(UniformFrames(pSeq->GetNumFrames(), _k).size()) *
			 (4 + 8 * pFrame->m_lRotKeys.Len() + 12 * pFrame->m_lMoveKeys.Len());
	}
	return n;
}

// A keyframe sequence of the frames uniform sampling keeps, rotations through the
// 16-bit form.
TPtr<CXR_Anim_Sequence> UniformSequence(CXR_Anim_Sequence* _pSeq, int _k)
{
	TPtr<CXR_Anim_Sequence> spOut = new CXR_Anim_Sequence;
	spOut->m_TimeFormat = 1;
	for (int f : UniformFrames(_pSeq->GetNumFrames(), _k))
	{
		TPtr<CXR_Anim_Keyframe> spFrame = _pSeq->GetFrame(f)->Duplicate();
		for (int j = 0; j < spFrame->m_lRotKeys.Len(); j++)
		{
			CXR_Anim_Quatint16 q;
			Anim_QuantizeQuat(spFrame->m_lRotKeys[j].m_Rot, q);
			Anim_RestoreQuat(q, spFrame->m_lRotKeys[j].m_Rot);
		}
		spOut->AddFrame(spFrame);
	}
	spOut->Initialize();
	return spOut;
}

struct CErrorSum
{
	fp64 m_Sum = 0.0;
	int64 m_n = 0;
	fp32 m_Max = 0.0f;
	void Add(fp32 _e)
	{
		m_Sum += _e;
		m_n++;
		if (_e > m_Max)
			m_Max = _e;
	}
};

void AddErrors(CXR_Anim_SequenceData* _pSrc, CXR_Anim_SequenceData* _pTest, int _nRot, CErrorSum& _Sum)
{
	std::vector<CQuatfp32> lA(static_cast<size_t>(_nRot)), lB(static_cast<size_t>(_nRot));
	const int n = _pSrc->GetNumFrames();
	for (int f = 0; f < 2 * n - 1; f++)
	{
		const fp32 t = (f % 2 == 0) ? _pSrc->GetFrameTime(f / 2)
									 : 0.5f * (_pSrc->GetFrameTime(f / 2) + _pSrc->GetFrameTime(f / 2 + 1));
		_pSrc->Eval(t, lA.data(), _nRot, nullptr, 0);
		_pTest->Eval(t, lB.data(), _nRot, nullptr, 0);
		for (int j = 0; j < _nRot; j++)
			_Sum.Add(AnimAngleBetween(lA[size_t(j)], lB[size_t(j)]));
	}
}

void BM_AnimCompress_Error(benchmark::State& _State)
{
	const uint32 Seed = uint32(_State.range(0));
	int nNodes = 0;
	TPtr<CXR_Anim_Base> spSource = GenerateSet(Seed, SEQUENCES, nNodes);
	// The pose is not sampled: both methods keep its single frame.
	spSource->m_lspSequences.Del(spSource->m_lspSequences.Len() - 1);
	CErrorSum Comp, Uni;
	int64 CompBytes = 0, UniBytes = 0;
	int k = 1;
	for (auto _ : _State)
	{
		TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
		spComp->Compress(*spSource);
		CompBytes = StoredBytes(*spComp);
		k = 1;
		while (UniformBytes(*spSource, k) > CompBytes && k < 1000)
			k++;
		UniBytes = UniformBytes(*spSource, k);
		Comp = CErrorSum();
		Uni = CErrorSum();
		for (int s = 0; s < spSource->m_lspSequences.Len(); s++)
		{
			CXR_Anim_Sequence* pSrc = static_cast<CXR_Anim_Sequence*>(spSource->GetSequence(s).Get());
			AddErrors(pSrc, spComp->GetSequence(s), nNodes, Comp);
			TPtr<CXR_Anim_Sequence> spUni = UniformSequence(pSrc, k);
			AddErrors(pSrc, spUni, nNodes, Uni);
		}
	}
	// /0 reports the compressed set, /1 uniform sampling at the same size.
	const bool bUniform = _State.range(1) != 0;
	const CErrorSum& Err = bUniform ? Uni : Comp;
	_State.counters["nodes"] = nNodes;
	_State.counters["bytes"] = fp64(bUniform ? UniBytes : CompBytes);
	_State.counters["uniform_k"] = k;
	_State.counters["maxerr"] = Err.m_Max;
	_State.counters["meanerr"] = Err.m_Sum / fp64(Err.m_n);
}

void BM_AnimCompress_Compress(benchmark::State& _State)
{
	int nNodes = 0;
	TPtr<CXR_Anim_Base> spSource = GenerateSet(uint32(_State.range(0)), SEQUENCES, nNodes);
	for (auto _ : _State)
	{
		TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
		spComp->Compress(*spSource);
		benchmark::DoNotOptimize(spComp->m_lQuats.Len());
	}
}

// A chain skeleton of _nNodes nodes, node b on rotation track b.
TPtr<CXR_Skeleton> ChainSkeleton(int _nNodes)
{
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	spSkel->m_lNodes.SetLen(_nNodes);
	for (int b = 0; b < _nNodes; b++)
	{
		CXR_SkeletonNode& Node = spSkel->m_lNodes[b];
		Node = CXR_SkeletonNode();
		Node.m_iNodeParent = int16(b == 0 ? 0 : b - 1);
		Node.m_iRotTrack = int16(b);
		Node.m_iMoveTrack = int16(b < 2 ? b : 1);
		Node.m_LocalCenter = CVec3Dfp32(0.0f, 0.0f, 0.1f * fp32(b));
		Node.m_iiNodeChildren = int16(spSkel->m_liNodes.Len());
		Node.m_nChildren = int16(b + 1 < _nNodes ? 1 : 0);
		if (b + 1 < _nNodes)
			spSkel->m_liNodes.Add(int16(b + 1));
	}
	spSkel->Init();
	return spSkel;
}

void BM_AnimCompress_EvalAnim(benchmark::State& _State)
{
	int nNodes = 0;
	TPtr<CXR_Anim_Base> spSource = GenerateSet(1, SEQUENCES, nNodes);
	TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
	spComp->Compress(*spSource);
	CXR_Anim_Base* pSet = _State.range(0) ? static_cast<CXR_Anim_Base*>(spComp.Get()) : spSource.Get();
	TPtr<CXR_Skeleton> spSkel = ChainSkeleton(nNodes);
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	CXR_AnimLayer Layer(pSet->GetSequence(0), 0.0f, 1.0f);
	Layer.m_spSequence->SetLoopType(1);
	fp32 Time = 0.0f;
	for (auto _ : _State)
	{
		Time += 0.0131f;
		Layer.m_Time = Layer.m_spSequence->GetLoopedTime(Time);
		CMat4Dfp32 Base;
		Base.Unit();
		spSkel->EvalAnim(&Layer, 1, spInst, Base, 0);
		benchmark::DoNotOptimize(spInst->m_pBoneTransform[nNodes - 1].k[3][0]);
	}
	_State.counters["time_per_bone"] =
		benchmark::Counter(fp64(_State.iterations()) * nNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_AnimCompress_Error)->ArgsProduct({{1, 2, 3}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimCompress_Compress)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimCompress_EvalAnim)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
