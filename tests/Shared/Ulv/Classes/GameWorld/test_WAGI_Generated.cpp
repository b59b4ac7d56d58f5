// Generated graphs of 10, 40 and 200 states with one to three tokens (AGIGeneratedGraphs.h),
// played tick by tick the way bench_AnimGraph plays them. After every tick the
// whole record of every instance (tokens, evaluation times, every state instance with
// its blend times and flags, the playing identity) and every enter the interface heard
// are folded into one FNV-1a digest, so any change to what a refresh computes shows.
#include "AGIGeneratedGraphs.h"
#include "AGITestSupport.h"

#include <cstring>

using namespace NAGITest;

namespace
{
class CDigest
{
public:
	uint64 m_Value = 0xcbf29ce484222325ull;
	int m_nEnters = 0;

	void Bytes(const void* _p, size_t _n)
	{
		const uint8* p = static_cast<const uint8*>(_p);
		for (size_t i = 0; i < _n; i++)
			m_Value = (m_Value ^ p[i]) * 0x100000001b3ull;
	}
	void Int(int64 _v) { Bytes(&_v, sizeof(_v)); }
	void Float(fp32 _v)
	{
		uint32 Bits;
		std::memcpy(&Bits, &_v, sizeof(Bits));
		Int(Bits);
	}
	void Time(const CFixedTime& _T) { Int(_T.GetRaw()); }
};

// The generated graphs' owner, telling the digest of every state entered.
class CDigestOwner : public NAGIGenerated::CPulseOwner
{
public:
	CDigest* m_pDigest = nullptr;

	void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction) override
	{
		m_pDigest->m_nEnters++;
		m_pDigest->Time(_pContext->m_GameTime);
		m_pDigest->Float(_pContext->m_TimeSpan);
		m_pDigest->Int(_iToken);
		m_pDigest->Int(_iState);
		m_pDigest->Int(_iAction);
	}
};

void FoldInstance(CDigest& _D, const CWAGI& _AGI)
{
	_D.Int(_AGI.m_RefreshCount);
	_D.Int(_AGI.GetNumTokens());
	for (int t = 0; t < _AGI.GetNumTokens(); t++)
	{
		const CWAGI_Token* pToken = _AGI.GetToken(t);
		_D.Int(pToken->m_TokenID);
		_D.Time(pToken->m_EvalTime);
		_D.Int(pToken->m_PMFlags);
		_D.Time(pToken->m_PlayingSIID.m_QueueTime);
		_D.Int(pToken->m_PlayingSIID.m_iEnterAction);
		_D.Int(pToken->GetNumStateInstances());
		for (int i = 0; i < pToken->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance& SI = *pToken->GetStateInstance(i);
			_D.Int(SI.m_PMFlags);
			_D.Int(SI.m_iState);
			_D.Int(SI.m_iEnterAction);
			_D.Int(SI.m_iLeaveAction);
			_D.Int(SI.m_bHasAnimation);
			for (const CFixedTime* pT : {&SI.m_QueueTime, &SI.m_EnterTime, &SI.m_EnterBlendStart, &SI.m_EnterBlendEnd,
					 &SI.m_LeaveTime, &SI.m_LeaveBlendStart, &SI.m_LeaveBlendEnd})
				_D.Time(*pT);
			for (fp32 f : {SI.m_EnterBlendDuration, SI.m_EnterBlendDelay, SI.m_EnterBlendInvDuration,
					 SI.m_LeaveBlendDuration, SI.m_LeaveBlendDelay, SI.m_LeaveBlendInvDuration, SI.m_AnimLoopDuration})
				_D.Float(f);
		}
	}
}

// Plays _nObjects instances of one generated graph for _nTicks ticks and returns the
// digest; _nEnters gets the number of states entered.
uint64 PlayGenerated(int _nStates, int _nTokens, int _nObjects, int _nTicks, int& _nEnters)
{
	NTestSupport::CLogCapture Log;
	CDigest Digest;
	const spCMapData spMapData = NAGIGenerated::MakeMapData(_nStates);
	std::vector<std::unique_ptr<CDigestOwner>> lOwners;
	std::vector<std::unique_ptr<CWAGI>> lAGI;
	for (int i = 0; i < _nObjects; i++)
	{
		lOwners.push_back(std::make_unique<CDigestOwner>());
		lOwners.back()->m_iObj = i;
		lOwners.back()->m_pDigest = &Digest;
		lAGI.push_back(std::make_unique<CWAGI>());
		NAGIGenerated::StartInstance(*lAGI.back(), lOwners.back().get(), spMapData, _nTokens);
		FoldInstance(Digest, *lAGI.back());
	}
	for (int iTick = 0; iTick < _nTicks; iTick++)
	{
		const CFixedTime Start = NAGIGenerated::TickStart(iTick);
		for (int i = 0; i < _nObjects; i++)
		{
			CDigestOwner& O = *lOwners[size_t(i)];
			O.m_iTick = iTick;
			// Every seventh tick is quiet: nothing fires, queues only age.
			O.m_bQuiet = (iTick % 7) == 6;
			O.m_TickStart = Start;
			lAGI[size_t(i)]->Refresh(NAGIGenerated::TickContext(spMapData, Start));
			FoldInstance(Digest, *lAGI[size_t(i)]);
		}
	}
	_nEnters = Digest.m_nEnters;
	return Digest.m_Value;
}
} // namespace

TEST(AGIGeneratedGraphs, RefreshResultsMatchTheirDigest)
{
	struct SCase
	{
		int m_nStates, m_nTokens;
		uint64 m_Digest;
	};
	const SCase lCases[] = {
		{10, 1, 3648789438028827399ull},
		{10, 2, 10441945753619734528ull},
		{10, 3, 6216479991823629704ull},
		{40, 1, 15808802659046550459ull},
		{40, 2, 7686149493781703202ull},
		{40, 3, 10915169559301891830ull},
		{200, 1, 10150578230746051863ull},
		{200, 2, 7251243363065639316ull},
		{200, 3, 14913909086282536894ull},
	};
	for (const SCase& Case : lCases)
	{
		int nEnters = 0;
		const uint64 Digest = PlayGenerated(Case.m_nStates, Case.m_nTokens, 16, 240, nEnters);
		// Every token moves several times in 240 ticks, beyond its start.
		EXPECT_GT(nEnters, 16 * Case.m_nTokens * 8);
		EXPECT_EQ(Digest, Case.m_Digest) << Case.m_nStates << " states, " << Case.m_nTokens << " tokens: " << Digest << "ull";
	}
}
