#include "AITestSupport.h"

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
	case 0x20:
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
	MRTC_SRand(1);
	TPtr<CAITestServer> spServer = new CAITestServer;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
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
	m_spAI = nullptr;
	WObjWorld::TearDown();
}

CTestAIChar* AIWorld::NewChar()
{
	CTestAIChar* pChar = new CTestAIChar;
	S()->Add(pChar);
	return pChar;
}

void AIWorld::MakeValid(CAI_Core* _pAI)
{
	if (!_pAI->m_spBehaviour)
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
	return NGameClassesTest::ParseRegistry(_Text)->GetChild(0)->Duplicate();
}
} // namespace NAITest
