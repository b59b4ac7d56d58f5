/*
 * Builds the world the AI tests run in and plays the other side of the AI's messages. SetUp
 * replaces the base world's server with a CAITestServer over the same map data, adds the character
 * and then the game object, and binds a core to the character. MakeValid follows Init, because it
 * swaps out the behaviour Init installs. During a test the character records or answers what the
 * AI sends, and line traces go to the blocker list once it holds anything.
 */
#include "AITestSupport.h"

#include <algorithm>
#include <cmath>

namespace NAITest
{
std::vector<std::string> CTestAction::ms_lEvents;

mint CTestAIChar::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case 0x100C:
		m_lDialogues.push_back(_Msg.m_Param0);
		return 1;
	case 0x106B:
		m_lAnimations.emplace_back(_Msg.m_Param0, _Msg.m_Param1);
		return m_AnimTicks;
	case 0x1047:
		return m_bHasAimPos ? 1 : 0;
	case 0x6451:
		return mint(m_liTeams.size());
	case 0x6450:
		// An index outside the team list answers 0 instead of failing.
		return (_Msg.m_Param0 >= 0 && size_t(_Msg.m_Param0) < m_liTeams.size()) ? m_liTeams[size_t(_Msg.m_Param0)] : 0;
	case 0x105A:
		return mint(m_Offence);
	case 0x6001:
	case 0x6003:
	case 0x6005:
	case 0x6453:
	case 0x64A0:
		// The character hands the AI's messages to its AI.
		m_lMessages.emplace_back(_Msg.m_Msg, _Msg.m_Param0);
		return m_pOwnAI ? m_pOwnAI->OnMessage(_Msg) : 0;
	case 0x20:
		// A sender may leave out the vector; the answer is 1 either way.
		if (_Msg.m_pParam0)
			*static_cast<CVec3Dfp32*>(_Msg.m_pParam0) = m_LinkedPos.GetRow(3);
		return 1;
	default:
		m_lMessages.emplace_back(_Msg.m_Msg, _Msg.m_Param0);
		if (_Msg.m_Msg == 0x104E)
			m_Health -= _Msg.m_Param0;
		return CWObject_Interface_AI::OnMessage(_Msg);
	}
}

// The heading counts revolutions: 0 faces (1, 0, 0) and 0.25 faces (0, -1, 0). The box starts at
// the position's z and rises from there, so _Pos is the point at the feet.
void CTestAIChar::Place(const CVec3Dfp32& _Pos, fp32 _Heading, fp32 _HalfWidth, fp32 _Height)
{
	const fp64 a = fp64(_Heading) * MMATH_2PI;
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, CVec3Dfp32(fp32(std::cos(a)), fp32(-std::sin(a)), 0.0f));
	Mat.SetRow(1, CVec3Dfp32(fp32(std::sin(a)), fp32(std::cos(a)), 0.0f));
	Mat.SetRow(3, _Pos);
	m_Pos = Mat;
	m_LinkedPos = Mat;
	m_PhysAbsBoundBox.m_Min = _Pos - CVec3Dfp32(_HalfWidth, _HalfWidth, 0.0f);
	m_PhysAbsBoundBox.m_Max = _Pos + CVec3Dfp32(_HalfWidth, _HalfWidth, _Height);
}

mint CTestGameObject::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == 0x142)
		return mint(&m_Resources);
	if (_Msg.m_Msg == 0x140 && (_Msg.m_Param0 == 0 || _Msg.m_Param0 == 1))
		return m_lTokens[_Msg.m_Param0];
	return CWObject::OnMessage(_Msg);
}

void AIWorld::SetUp()
{
	WObjWorld::SetUp();
	CTestAction::ms_lEvents.clear();
	// A fixed seed makes the random draws of a test repeat from run to run.
	MRTC_SRand(1);
	TPtr<CAITestServer> spServer = new CAITestServer;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	// The old server lets go of the map data before it is replaced, since the new server now uses
	// the same data.
	m_spServer->m_spMapData = nullptr;
	m_spServer = spServer.Get();

	m_pChar = NewChar();
	m_pChar->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
	m_pGame = new CTestGameObject;
	S()->Add(m_pGame);
	m_pGame->m_TargetName = "__GAMECONTROL__";

	m_spAI = new CAI_Core;
	m_spAI->Init(m_pChar, S());
	MakeValid(m_spAI);
}

void AIWorld::TearDown()
{
	// The core is bound to the character and the server, so it is released before the base takes
	// the world down.
	m_spAI = nullptr;
	WObjWorld::TearDown();
}

CTestAIChar* AIWorld::NewChar()
{
	CTestAIChar* pChar = new CTestAIChar;
	pChar->m_GUID = S()->m_NextGUID++;
	S()->Add(pChar);
	return pChar;
}

CTestTeam* AIWorld::NewTeam()
{
	CTestTeam* pTeam = new CTestTeam;
	pTeam->m_GUID = S()->m_NextGUID++;
	S()->Add(pTeam);
	return pTeam;
}

bool CAITestServer::Phys_IntersectLine_2(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
	int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude)
{
	// Counted before the branch, so traces passed on to the world's own code count too.
	m_nTraces++;
	// Without blockers the objects of the world are traced as the world does.
	if (m_lBlockers.empty())
		return CTestWorldServer::Phys_IntersectLine_2(_p0, _p1, _ObjectIntersectFlags, _ObjectFlags, _MediumFlags, _pInfo,
			_iExclude);
	// Hits lie between 0 and 1 along the segment, so 2 loses to the first hit found.
	fp32 Best = 2.0f;
	const CTestBlocker* pBest = nullptr;
	for (const CTestBlocker& b : m_lBlockers)
	{
		if (b.m_iObject != 0 && (b.m_iObject == _iExclude || !(b.m_ObjectFlags & _ObjectFlags)))
			continue;
		// Slab test of the segment against the box.
		fp32 t0 = 0.0f, t1 = 1.0f;
		bool bMiss = false;
		for (int k = 0; k < 3 && !bMiss; k++)
		{
			const fp32 d = _p1[k] - _p0[k];
			// A segment parallel to this pair of faces would divide by zero; it misses when it
			// starts outside them.
			if (std::fabs(d) < 1e-12f)
				bMiss = _p0[k] < b.m_Min[k] || _p0[k] > b.m_Max[k];
			else
			{
				// From x = 0 to x = 300, a slab from 150 to 180 is entered at 0.5 and left at 0.6.
				// The swap below handles segments running the other way.
				fp32 a = (b.m_Min[k] - _p0[k]) / d, c = (b.m_Max[k] - _p0[k]) / d;
				if (a > c)
					std::swap(a, c);
				t0 = std::max(t0, a);
				t1 = std::min(t1, c);
				bMiss = t0 > t1;
			}
		}
		// The strict comparison keeps the earlier blocker in the list when two are met at the same
		// distance.
		if (!bMiss && t0 < Best)
		{
			Best = t0;
			pBest = &b;
		}
	}
	if (!pBest)
		return false;
	if (_pInfo)
	{
		_pInfo->m_bIsValid = 1;
		_pInfo->m_iObject = pBest->m_iObject;
		_pInfo->m_Time = Best;
		_pInfo->m_Pos = _p0 + (_p1 - _p0) * Best;
	}
	return true;
}

void CAITestServer::ReuseIndex(int _iObj, CWObject* _pNew)
{
	// The index stays while the GUID changes, which is how a reused slot can be told from its old
	// object. An index outside the object list throws at the at() below.
	_pNew->m_GUID = m_NextGUID++;
	_pNew->m_iObject = _iObj;
	_pNew->m_pWServer = this;
	m_lspObjects.at(size_t(_iObj)) = _pNew;
	_pNew->OnCreate();
}

void AIWorld::MakeValid(CAI_Core* _pAI)
{
	// The default behaviour Init installs is replaced too: the tests count the ticks.
	if (!_pAI->m_spBehaviour || !dynamic_cast<CTestBehaviour*>(_pAI->m_spBehaviour.Get()))
		_pAI->m_spBehaviour = new CTestBehaviour(_pAI, CAI_Behaviour::SURVIVE);
	if (!_pAI->m_spPersonality)
	{
		_pAI->m_spPersonality = new CAI_Personality(_pAI);
		_pAI->m_spPersonality->m_PersonalityCode = CAI_Personality::NORMAL;
	}
}

void AIWorld::RefreshDevices(CAI_Core* _pAI)
{
	for (CAI_Device* pDevice : _pAI->m_lpDevices)
		pDevice->OnRefresh();
}

spCRegistry AIWorld::Key(const std::string& _Text)
{
	// The text must hold at least one key, as its first child is used without a check.
	return NGameClassesTest::ParseRegistry(_Text)->GetChild(0)->Duplicate();
}
} // namespace NAITest
