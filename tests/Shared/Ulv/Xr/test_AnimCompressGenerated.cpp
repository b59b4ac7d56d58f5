// Compressed evaluation on generated sets: the compressed set (reduced keys, 16-bit
// quaternions) stays within a stated bound of the source at every key time and between
// key times, event frames survive, and the one-frame pose gives its keys.
#include "AnimGenerate.h"
#include "AnimTestSupport.h"
#include "XRAnimCompressed.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NAnimTest;

namespace
{
// The reducer's error measure of a key: (1 - cos(a / 2)) x weight x pi, weights 3, 2,
// 1, 1, ... by track.
fp32 WeightedError(fp32 _Angle, int _iTrack)
{
	const fp32 Weight = (_iTrack < 3) ? fp32(3 - _iTrack) : 1.0f;
	return (1.0f - std::cos(0.5f * _Angle)) * Weight * 3.14159265f;
}

struct CErrors
{
	fp32 m_MaxWeighted = 0.0f, m_MaxRot = 0.0f, m_MaxMove = 0.0f;
	fp32 m_MaxRotBetween = 0.0f;
};

// The largest errors of _pComp against _pSrc over the source's key times and the
// middles between them.
void Measure(CXR_Anim_SequenceData* _pSrc, CXR_Anim_SequenceData* _pComp, int _nRot, CErrors& _Err)
{
	std::vector<CQuatfp32> lA(static_cast<size_t>(_nRot)), lB(static_cast<size_t>(_nRot));
	CVec3Dfp32 lMoveA[2], lMoveB[2];
	const int n = _pSrc->GetNumFrames();
	for (int f = 0; f < 2 * n - 1; f++)
	{
		const bool bKey = (f % 2) == 0;
		const fp32 t = bKey ? _pSrc->GetFrameTime(f / 2)
							: 0.5f * (_pSrc->GetFrameTime(f / 2) + _pSrc->GetFrameTime(f / 2 + 1));
		_pSrc->Eval(t, lA.data(), _nRot, lMoveA, 2);
		_pComp->Eval(t, lB.data(), _nRot, lMoveB, 2);
		for (int j = 0; j < _nRot; j++)
		{
			fp32 e = AnimAngleBetween(lA[size_t(j)], lB[size_t(j)]);
			fp32& Max = bKey ? _Err.m_MaxRot : _Err.m_MaxRotBetween;
			if (e > Max)
				Max = e;
			if (bKey && WeightedError(e, j) > _Err.m_MaxWeighted)
				_Err.m_MaxWeighted = WeightedError(e, j);
		}
		for (int j = 0; j < 2; j++)
		{
			fp32 e = (lMoveA[j] - lMoveB[j]).Length();
			if (e > _Err.m_MaxMove)
				_Err.m_MaxMove = e;
		}
	}
}
} // namespace

TEST(AnimCompressGenerated, EvaluationStaysWithinTheBound)
{
	// The reducer removes a frame while its keys stay within (1 - cos(a / 2)) x weight x
	// pi <= 0.2 of the curve that replaces them (weights 3, 2, 1, 1, ...), so at the
	// source's key times that measure stays within 0.2 plus the 16-bit quantisation
	// (which adds about 3e-5 rad): on a track of weight 1 a key may be off by up to
	// 2 acos(1 - 0.2 / pi) = 0.72 rad, on the root track (weight 3) by 0.41 rad.
	// Between key times nothing is measured by the reducer; on these smooth motions the
	// error stays below 0.8 rad. Movement keys stay within 0.2 units.
	const fp32 MAXWEIGHTED_AT_KEYS = 0.2f + 0.002f;
	const fp32 MAXROT_AT_KEYS = 0.73f;
	const fp32 MAXROT_BETWEEN = 0.8f;
	const fp32 MAXMOVE = 0.2f;
	NTestSupport::CLogCapture Log;
	NTestSupport::CTempFolder Dir;
	for (uint32 Seed = 1; Seed <= 3; Seed++)
	{
		int nNodes = 0;
		TPtr<CXR_Anim_Base> spSource = GenerateSet(Seed, 4, nNodes);
		TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
		spComp->Compress(*spSource);
		// Through the file, as the engine gets it.
		std::string Path = Dir.m_Path + "/gen" + std::to_string(Seed) + ".xsa";
		spComp->WriteFile(Path.c_str(), 3);
		TPtr<CXR_Anim_Compressed> spRead = new CXR_Anim_Compressed;
		spRead->Read(Path.c_str(), 0);
		ASSERT_EQ(spRead->m_lspSequences.Len(), spSource->m_lspSequences.Len());

		CErrors Err;
		int nKept = 0, nSource = 0;
		for (int s = 0; s < spSource->m_lspSequences.Len(); s++)
		{
			CXR_Anim_SequenceData* pSrc = spSource->GetSequence(s);
			CXR_Anim_SequenceData* pComp = spRead->GetSequence(s);
			EXPECT_FLOAT_EQ(pComp->GetDuration(), pSrc->GetDuration()) << Seed << " " << s;
			Measure(pSrc, pComp, nNodes, Err);
			nKept += pComp->GetNumFrames();
			nSource += pSrc->GetNumFrames();

			// Every event frame survives with its time and parameter.
			CXR_Anim_Sequence* pKeys = static_cast<CXR_Anim_Sequence*>(pSrc);
			for (int f = 0; f < pKeys->GetNumFrames(); f++)
			{
				const CXR_Anim_DataKey& Key = pKeys->GetFrame(f)->m_DataKey;
				if (!Key.HasParams())
					continue;
				fp32 t = Key.m_Time;
				const CXR_Anim_DataKey* pFound = pComp->GetEvents(t, -1.0f, 0x02);
				ASSERT_NE(pFound, nullptr) << Seed << " " << s << " " << f;
				EXPECT_EQ(pFound->m_Time, Key.m_Time);
				EXPECT_EQ(pFound->m_Params[0], Key.m_Params[0]);
				EXPECT_STREQ(pFound->m_Text.Str(), "event");
			}
		}
		EXPECT_LE(Err.m_MaxWeighted, MAXWEIGHTED_AT_KEYS) << Seed;
		EXPECT_LE(Err.m_MaxRot, MAXROT_AT_KEYS) << Seed;
		EXPECT_LE(Err.m_MaxRotBetween, MAXROT_BETWEEN) << Seed;
		EXPECT_LE(Err.m_MaxMove, MAXMOVE) << Seed;
		// The reduction does remove keys.
		EXPECT_LT(nKept, nSource * 3 / 4) << Seed;
		printf("seed %u: %d nodes, %d of %d key frames kept, max rotation error %.4f at keys (weighted %.4f), %.4f "
			   "between, movement %.4f\n",
			Seed, nNodes, nKept, nSource, Err.m_MaxRot, Err.m_MaxWeighted, Err.m_MaxRotBetween, Err.m_MaxMove);

		// The one-frame pose: its keys at any time.
		CXR_Anim_SequenceData* pPose = spRead->GetSequence(spRead->m_lspSequences.Len() - 1);
		CXR_Anim_Sequence* pSrcPose = static_cast<CXR_Anim_Sequence*>(spSource->GetSequence(spSource->m_lspSequences.Len() - 1).Get());
		ASSERT_EQ(pPose->GetNumFrames(), 1);
		EXPECT_FLOAT_EQ(pPose->GetDuration(), 0.05f);
		CVec3Dfp32 Delta(1, 1, 1);
		CQuatfp32 Turn(1, 1, 1, 1);
		pPose->GetTotalDelta(Delta, Turn);
		EXPECT_EQ(Delta.Length(), 0.0f);
		EXPECT_EQ(Turn.w, 1.0f);
		EXPECT_EQ(Turn.x, 0.0f);
		for (fp32 t : {0.0f, 0.02f, 0.05f, 2.0f})
		{
			std::vector<CQuatfp32> lRot(static_cast<size_t>(nNodes));
			pPose->Eval(t, lRot.data(), nNodes, nullptr, 0);
			for (int j = 0; j < nNodes; j++)
				EXPECT_LT(AnimAngleBetween(lRot[size_t(j)], pSrcPose->GetFrame(0)->m_lRotKeys[j].m_Rot), 1e-4f) << t << " " << j;
		}
	}
}
