/*
 * Builds the world the camera tests run in and collects assertion reports from the trace output.
 * NewWorld replaces the base fixture's server with a CCameraTestServer on the same registry and
 * map data, so objects must be made after it. SetPath encodes keyframes as bytes and hands them to
 * the engine's own path loader. The capture's target list and the previous trace sink are shared
 * by the whole file, so only one capture may live at a time.
 */
#include "CameraTestSupport.h"

#include "MRTC_Misc.h"
#include "WClass.h"

#include <cstring>

namespace
{
// Lowest byte first, whatever the host's order: 1000 becomes e8 03 00 00.
void PutU32(std::vector<uint8>& _b, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_b.push_back(uint8(_v >> (8 * i)));
}
void PutF32(std::vector<uint8>& _b, fp32 _v)
{
	uint32 u;
	// Copies the bit pattern, not the value, so 1.0f is written as 00 00 80 3f.
	memcpy(&u, &_v, 4);
	PutU32(_b, u);
}

std::vector<std::string>* g_pAsserts = nullptr;
PFN_MRTC_TraceSink g_pfnPrevSink = nullptr;
void AssertSink(const char* _pText)
{
	// 13 is the length of the prefix. Trailing newlines are dropped below because Count compares
	// whole lines.
	if (g_pAsserts && _pText && strncmp(_pText, "MRTC Assert: ", 13) == 0)
	{
		std::string s(_pText + 13);
		while (!s.empty() && s.back() == '\n')
			s.pop_back();
		g_pAsserts->push_back(s);
	}
}
} // namespace

namespace NCameraTest
{
CAssertCapture::CAssertCapture()
{
	// The list is set before the sink is installed, and the destructor undoes this in reverse, so
	// the sink never writes to a dead list.
	g_pAsserts = &m_lLines;
	g_pfnPrevSink = MRTC_SetTraceSink(AssertSink);
}

CAssertCapture::~CAssertCapture()
{
	MRTC_SetTraceSink(g_pfnPrevSink);
	g_pAsserts = nullptr;
}

bool CAssertCapture::Has(const std::string& _Text) const { return Count(_Text) > 0; }

int CAssertCapture::Count(const std::string& _Text) const
{
	int n = 0;
	for (const std::string& s : m_lLines)
		n += (s == _Text) ? 1 : 0;
	return n;
}

void CameraWorld::SetUp()
{
	NGameClassesTest::RPGWorld::SetUp();
	NewWorld();
}

void CameraWorld::NewWorld()
{
	// These messages are kept outside the server, so a new server alone would not clear them.
	NCharTest::GameMessages().clear();
	m_spServer->m_lspObjects.clear();
	m_spServer->m_spMapData = nullptr;
	TPtr<CCameraTestServer> spServer = new CCameraTestServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	// The map data points back at its server and must follow the swap.
	m_spMapData->m_pWServer = spServer;
	m_spServer = spServer.Get();
	m_iGame = NewObject("CharTestGame")->m_iObject;
	m_spServer->Object_SetTarget(m_iGame, "__GAMECONTROL__");
}

void CameraWorld::SetPath(CWObject_CameraPos* _pPos, const std::vector<CVec3Dfp32>& _lPos, fp32 _Duration)
{
	m_lPathBlocks.emplace_back();
	std::vector<uint8>& Block = m_lPathBlocks.back();
	PutU32(Block, 1000); // plain keys
	PutU32(Block, 1);    // one sequence
	PutU32(Block, uint32(_lPos.size()));
	for (size_t i = 0; i < _lPos.size(); i++)
	{
		// Three positions over 2 seconds get the times 0, 1 and 2; a single one gets 0, which
		// avoids dividing by zero.
		PutF32(Block, _lPos.size() > 1 ? _Duration * fp32(i) / fp32(_lPos.size() - 1) : 0.0f);
		for (int k = 0; k < 3; k++)
			PutF32(Block, _lPos[i].k[k]);
		PutF32(Block, 0.0f);
		PutF32(Block, 0.0f);
		PutF32(Block, 0.0f);
		PutF32(Block, 1.0f);
	}
	CMat4Dfp32 Unit;
	Unit.Unit();
	auto* pPath = CWObject_Engine_Path::GetClientData(_pPos);
	// Drops the earlier path first, so a repeated call replaces it.
	pPath->m_lSequences.Clear();
	pPath->m_lCache.Clear();
	pPath->LoadPath(Block.data(), int(Block.size()), Unit);
	_pPos->m_Point.m_PathLength = _Duration;
	_pPos->m_Point.m_Type = CQuorvel_CameraPoint::TYPE_RAIL;
}

void CameraWorld::Place(CWObject* _pObj, const CVec3Dfp32& _Pos, fp32 _Yaw)
{
	CMat4Dfp32 Mat;
	Mat.SetZRotation(_Yaw);
	Mat.SetRow(3, _Pos);
	m_spServer->Object_SetPosition_2(_pObj->m_iObject, Mat, false);
}

CWObject_Character* CameraWorld::NewChar(const CVec3Dfp32& _Pos, fp32 _Yaw)
{
	CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(NewObject("Character"));
	if (!pChar)
		return nullptr;
	CWObject_Character::InitClientObjects(pChar, m_spServer);
	// The physical size the character's creation gives.
	CWObject_Character::GetClientData(pChar)->m_PhysWidth = 12;
	CWObject_Character::GetClientData(pChar)->m_PhysHeight = 28;
	Place(pChar, _Pos, _Yaw);
	return pChar;
}

CWObject_CameraPos* CameraWorld::NewCameraPos(const char* _pName, const CVec3Dfp32& _Pos, fp32 _Yaw)
{
	CWObject_CameraPos* pPos = dynamic_cast<CWObject_CameraPos*>(NewObject("CameraPos"));
	if (!pPos)
		return nullptr;
	m_spServer->Object_SetName(pPos->m_iObject, _pName);
	pPos->m_Point.m_iCameraObj = pPos->m_iObject;
	Place(pPos, _Pos, _Yaw);
	return pPos;
}

int CameraWorld::NewWall(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Half)
{
	CWObject* pObj = NewObject("TestThing");
	pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, _Half, OBJECT_FLAGS_WORLD, 0, 0);
	Place(pObj, _Pos);
	return pObj->m_iObject;
}

std::vector<int> CameraWorld::FadeMessages() const
{
	std::vector<int> l;
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		if (Msg.m_Msg == 298)
			l.push_back(int(Msg.m_Param0));
	return l;
}
} // namespace NCameraTest
