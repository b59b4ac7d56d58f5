// Skeleton evaluation: CXR_Skeleton::EvalAnim (sample every layer's tracks, blend them,
// build the node matrices) against Cal3D (libcal3d12-dev) sampling and blending the
// same tracks on the same hierarchy (CalMixer::updateAnimation and updateSkeleton, which
// also computes every bone's absolute transform). Reported per bone.
//
// Both sides get the same key frames: 30 frames per sequence at 30 per second, one
// rotation and one movement key per bone and frame. The engine's skeleton has one
// rotation track per node and at most 32 movement tracks (nodes past 31 share the last
// one); Cal3D moves every bone. Layers: the first at weight 1, every further layer at
// 0.5 over the whole skeleton; Cal3D blends as many cycles at the same weights. The
// engine's side runs on keyframe sequences (/0) and track sequences (/1); its Hermite
// segments are cubic, Cal3D interpolates linearly.
#include "XRSkeleton.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_CAL3D
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#endif

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int NUMFRAMES = 30;
const fp32 FRAMETIME = 1.0f / 30.0f;
const fp32 TIMESTEP = 0.0131f;

// Key values of bone b, frame f, sequence s.
CQuatfp32 KeyRot(int _s, int _b, int _f)
{
	fp32 a = 0.05f * fp32(_f) + 0.3f * fp32(_s) + 0.01f * fp32(_b);
	CQuatfp32 q(std::sin(a), 0.5f * std::cos(a * 1.3f), 0.2f * std::sin(a * 0.7f), 1.0f);
	q.Normalize();
	return q;
}
CVec3Dfp32 KeyMove(int _s, int _b, int _f)
{
	return CVec3Dfp32(0.01f * fp32(_f + _b), 0.5f + 0.1f * fp32(_s), 0.02f * fp32(_b));
}
// A chain of 4-node branches from the root, so the tree has depth as well as width.
int ParentOf(int _b)
{
	if (_b == 0)
		return -1;
	return (_b % 4 == 1) ? (_b - 1) / 4 * 4 : _b - 1;
}

struct CEngineSide
{
	TPtr<CXR_Skeleton> m_spSkel;
	std::vector<TPtr<CXR_Anim_SequenceData>> m_lspSeq;
	TPtr<CXR_SkeletonInstance> m_spInst;

	CEngineSide(int _nBones, int _nSeq, bool _bTracks)
	{
		m_spSkel = new CXR_Skeleton;
		m_spSkel->m_lNodes.SetLen(_nBones);
		std::vector<std::vector<int>> lChildren(static_cast<size_t>(_nBones));
		for (int b = 1; b < _nBones; b++)
			lChildren[size_t(ParentOf(b))].push_back(b);
		for (int b = 0; b < _nBones; b++)
		{
			CXR_SkeletonNode& Node = m_spSkel->m_lNodes[b];
			Node = CXR_SkeletonNode();
			Node.m_iNodeParent = int16(b == 0 ? 0 : ParentOf(b));
			Node.m_iRotTrack = int16(b);
			Node.m_iMoveTrack = int16(b < 31 ? b : 31);
			Node.m_LocalCenter = CVec3Dfp32(0.1f * fp32(b), 0.0f, 0.05f * fp32(b));
			Node.m_iiNodeChildren = int16(m_spSkel->m_liNodes.Len());
			Node.m_nChildren = int16(lChildren[size_t(b)].size());
			for (int c : lChildren[size_t(b)])
				m_spSkel->m_liNodes.Add(int16(c));
		}
		m_spSkel->Init();
		const int nMove = m_spSkel->m_nUsedMovements;
		for (int s = 0; s < _nSeq; s++)
		{
			TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
			spSeq->m_TimeFormat = 1;
			spSeq->SetLoopType(1);
			for (int f = 0; f < NUMFRAMES; f++)
			{
				TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
				spFrame->m_DataKey.m_Time = FRAMETIME * fp32(f);
				spFrame->m_lRotKeys.SetLen(_nBones);
				spFrame->m_lMoveKeys.SetLen(nMove);
				for (int b = 0; b < _nBones; b++)
					spFrame->m_lRotKeys[b].m_Rot = KeyRot(s, b, f);
				for (int m = 0; m < nMove; m++)
					spFrame->m_lMoveKeys[m].m_Move = KeyMove(s, m, f);
				spSeq->AddFrame(spFrame);
			}
			spSeq->Initialize();
			if (_bTracks)
			{
				TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
				spTracks->ConvertSequence(spSeq);
				spTracks->Initialize();
				m_lspSeq.push_back(spTracks.Get());
			}
			else
				m_lspSeq.push_back(spSeq.Get());
		}
		m_spInst = new CXR_SkeletonInstance;
	}
};

#ifdef ZDK_HAVE_CAL3D
struct CCal3DSide
{
	std::unique_ptr<CalCoreModel> m_pCore;
	std::unique_ptr<CalModel> m_pModel;

	CCal3DSide(int _nBones, int _nSeq)
	{
		m_pCore.reset(new CalCoreModel("bench"));
		CalCoreSkeleton* pSkel = new CalCoreSkeleton();
		m_pCore->setCoreSkeleton(pSkel);
		for (int b = 0; b < _nBones; b++)
		{
			CalCoreBone* pBone = new CalCoreBone("bone" + std::to_string(b));
			pBone->setParentId(ParentOf(b));
			pBone->setCoreSkeleton(pSkel);
			pBone->setTranslation(CalVector(0.1f * b, 0.0f, 0.05f * b));
			pBone->setRotation(CalQuaternion(0, 0, 0, 1));
			int Id = pSkel->addCoreBone(pBone);
			if (b == 0)
				pSkel->getVectorRootCoreBoneId().push_back(Id);
			else
				pSkel->getCoreBone(ParentOf(b))->addChildId(Id);
		}
		pSkel->calculateState();
		const fp32 Duration = FRAMETIME * fp32(NUMFRAMES - 1);
		for (int s = 0; s < _nSeq; s++)
		{
			CalCoreAnimation* pAnim = new CalCoreAnimation();
			pAnim->setDuration(Duration);
			for (int b = 0; b < _nBones; b++)
			{
				CalCoreTrack* pTrack = new CalCoreTrack();
				pTrack->create();
				pTrack->setCoreBoneId(b);
				for (int f = 0; f < NUMFRAMES; f++)
				{
					CalCoreKeyframe* pKey = new CalCoreKeyframe();
					pKey->create();
					pKey->setTime(FRAMETIME * fp32(f));
					CVec3Dfp32 m = KeyMove(s, b < 31 ? b : 31, f);
					CQuatfp32 q = KeyRot(s, b, f);
					pKey->setTranslation(CalVector(m.x, m.y, m.z));
					pKey->setRotation(CalQuaternion(q.x, q.y, q.z, q.w));
					pTrack->addCoreKeyframe(pKey);
				}
				pAnim->addCoreTrack(pTrack);
			}
			m_pCore->addCoreAnimation(pAnim);
		}
		m_pModel.reset(new CalModel(m_pCore.get()));
		for (int s = 0; s < _nSeq; s++)
			m_pModel->getMixer()->blendCycle(s, s == 0 ? 1.0f : 0.5f, 0.0f);
		// Let the blend weights settle before timing.
		m_pModel->getMixer()->updateAnimation(0.5f);
	}
};
#endif

void BM_Anim_ZDK(benchmark::State& _State)
{
	const int nBones = int(_State.range(0)), nLayers = int(_State.range(1));
	CEngineSide Side(nBones, nLayers, _State.range(2) != 0);
	std::vector<CXR_AnimLayer> lLayers;
	for (int s = 0; s < nLayers; s++)
		lLayers.push_back(CXR_AnimLayer(Side.m_lspSeq[size_t(s)], 0.0f, s == 0 ? 1.0f : 0.5f));
	fp32 Time = 0.0f;
	for (auto _ : _State)
	{
		Time += TIMESTEP;
		for (CXR_AnimLayer& Layer : lLayers)
			Layer.m_Time = Layer.m_spSequence->GetLoopedTime(Time);
		CMat4Dfp32 Base;
		Base.Unit();
		Side.m_spSkel->EvalAnim(lLayers.data(), nLayers, Side.m_spInst, Base, 0);
		benchmark::DoNotOptimize(Side.m_spInst->m_pBoneTransform[nBones - 1].k[3][0]);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nBones);
	_State.counters["time_per_bone"] =
		benchmark::Counter(fp64(_State.iterations()) * nBones, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#ifdef ZDK_HAVE_CAL3D
void BM_Anim_Cal3D(benchmark::State& _State)
{
	const int nBones = int(_State.range(0)), nLayers = int(_State.range(1));
	CCal3DSide Side(nBones, nLayers);
	CalMixer* pMixer = Side.m_pModel->getMixer();
	CalSkeleton* pSkel = Side.m_pModel->getSkeleton();
	for (auto _ : _State)
	{
		pMixer->updateAnimation(TIMESTEP);
		pMixer->updateSkeleton();
		benchmark::DoNotOptimize(pSkel->getVectorBone()[size_t(nBones - 1)]->getTranslationAbsolute().x);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nBones);
	_State.counters["time_per_bone"] =
		benchmark::Counter(fp64(_State.iterations()) * nBones, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
#endif

void AnimArgs(benchmark::internal::Benchmark* _pBench, bool _bKinds)
{
	for (int nBones : {40, 128})
		for (int nLayers = 1; nLayers <= 4; nLayers++)
		{
			if (_bKinds)
			{
				_pBench->Args({nBones, nLayers, 0});
				_pBench->Args({nBones, nLayers, 1});
			}
			else
				_pBench->Args({nBones, nLayers});
		}
}
} // namespace

BENCHMARK(BM_Anim_ZDK)->Apply([](benchmark::internal::Benchmark* _p) { AnimArgs(_p, true); });
#ifdef ZDK_HAVE_CAL3D
BENCHMARK(BM_Anim_Cal3D)->Apply([](benchmark::internal::Benchmark* _p) { AnimArgs(_p, false); });
#endif

ZDK_BENCH_MAIN();
