/*
 * Drives the game's context and server under test while keeping a text or number trace of what
 * they do. The server and console overrides note the call and then hand it to the real class,
 * whereas the drawing overrides only append a line to a list. The fixture resets the server's
 * static records, writes the registries a start needs and opens a scene. A test then makes a
 * context, runs frames, and compares the lists and registry keys.
 */
#include "GameContextMainSupport.h"

#include "MFile_DiskUtil.h"
#include "Raster/MImage.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>

MRTC_IMPLEMENT_DYNAMIC(CQuorvelTestServer, CWServer_Quorvel);

// Static because the server is made from the class name in the game registry: a test can arm a
// failure before any instance exists, and read the lists after the server is gone.
int CQuorvelTestServer::ms_Throw = 0;
std::vector<std::pair<std::string, int>> CQuorvelTestServer::ms_lChanges;
std::vector<int> CQuorvelTestServer::ms_lGameMessages;
std::vector<int> CQuorvelTestServer::ms_lGameParams;

mint CQuorvelTestServer::Message_SendToObject(const CWObject_Message& _Msg, int _iObj)
{
	const int Msg = _Msg.m_Msg;
	// Either test is enough, so a game object that the server's own index does not name is still
	// noted. A null object fails the cast and counts as no match.
	const bool bGame = _iObj == Game_GetObjectIndex() || dynamic_cast<CWObject_QuorvelGame*>(Object_Get(_iObj));
	if ((Msg == 20 || Msg == 308 || Msg == 323 || Msg == 329) && bGame)
	{
		// Both lists grow together, so entry i of one belongs to entry i of the other.
		ms_lGameMessages.push_back(Msg);
		ms_lGameParams.push_back(int(_Msg.m_Param0));
	}
	return CWServer_Quorvel::Message_SendToObject(_Msg, _iObj);
}

void CQuorvelTestServer::World_Change(CStr _WorldName, int _Flags)
{
	// Noted before the throw below, so a world change that fails is in the list as well.
	ms_lChanges.emplace_back(_WorldName.Str() ? _WorldName.Str() : "", _Flags);
	// The throw comes before the base call, so the real world change never begins. The two
	// exception types let tests tell a general failure (1) from a file failure (2).
	if (ms_Throw == 1)
		throw CCException(nullptr, "World_Change", "test", "The world cannot change.", 0);
	if (ms_Throw == 2)
		throw CCExceptionFile(nullptr, "World_Change", "test", "The world file is unreadable.", 0);
	CWServer_Quorvel::World_Change(_WorldName, _Flags);
}

namespace
{
std::string Hex(CPixel32 _Color)
{
	char a[16];
	snprintf(a, sizeof(a), "%08x", uint32(_Color));
	return a;
}
std::string RectText(const CRct& _r)
{
	// Gives the two corners, not a size: "0 0 640 480" for the full view.
	return std::to_string(_r.x0) + " " + std::to_string(_r.y0) + " " + std::to_string(_r.x1) + " " + std::to_string(_r.y1);
}
} // namespace

bool CTestQuorvelContext::RunConsoleLine(const CStr& _Line, bool _bGuarded)
{
	// Noted before it runs, so a line that is refused counts too, and lines it runs in turn come
	// after it.
	m_lLines.push_back(_Line.Str() ? _Line.Str() : "");
	return CGameContextQuorvel::RunConsoleLine(_Line, _bGuarded);
}

int CTestQuorvelContext::Count(const std::string& _Line) const
{
	// Compares whole lines exactly, quotes and spaces included.
	return int(std::count(m_lLines.begin(), m_lLines.end(), _Line));
}

void CTestQuorvelContext::Draw_Rect(CRC_Util2D*, const CClipRect&, const CRct& _Rect, CPixel32 _Color)
{
	// The entry ends with the texture set last, which stays in force until the next
	// Draw_SetTexture.
	m_lDraws.push_back("rect " + RectText(_Rect) + " " + Hex(_Color) + " " + m_Texture);
}

void CTestQuorvelContext::Draw_Frame(CRC_Util2D*, const CClipRect&, const CRct& _Rect, CPixel32 _Light, CPixel32 _Dark)
{
	m_lDraws.push_back("frame " + RectText(_Rect) + " " + Hex(_Light) + " " + Hex(_Dark));
}

bool CTestQuorvelContext::Draw_SetTexture(CRC_Util2D*, const char* _pName)
{
	m_Texture = _pName ? _pName : "";
	return true;
}

void CTestQuorvelContext::Draw_Text(CRC_Util2D*, const CClipRect&, CRC_Font*, const CStr& _Text, int _x, int _y,
	int _Style, CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height)
{
	char a[64];
	snprintf(a, sizeof(a), "%x", _Style);
	// The style is in hex without a prefix, so 0x12 is written as "12"; the size reads like
	// "100x20".
	m_lDraws.push_back("text " + std::to_string(_x) + " " + std::to_string(_y) + " " + a + " " + Hex(_Col1) + " " +
		Hex(_Col2) + " " + Hex(_Col3) + " " + std::to_string(_Width) + "x" + std::to_string(_Height) + " " +
		(_Text.Str() ? _Text.Str() : ""));
}

namespace NGameTest
{
namespace fs = std::filesystem;

void GameContextMain::SetUp()
{
	GameContextTest::SetUp();
	FixCampaignClock();
	// These statics outlive a test; a switch left on would fail the next test's world change.
	CQuorvelTestServer::ms_Throw = 0;
	CQuorvelTestServer::ms_lChanges.clear();
	CQuorvelTestServer::ms_lGameMessages.clear();
	CQuorvelTestServer::ms_lGameParams.clear();
	m_Profile.m_pSystem->m_ExePath = (m_Temp.m_Path + "/").c_str();
	m_Profile.m_pSystem->GetEnvironment()->SetKeyi("NET_DEVICE", 0);
	m_Profile.SetProfile("ann");
	// The server registry holds a game flow without levels: every start names a world
	// that is no level, so the campaign keeps the game and its player override.
	// (The server takes "SERVER" of the game registry as it is; a change of game type
	// reads "Server.XRG".)
	NGameContextTest::WriteText(Data() + "Test.xrg",
		NGameContextTest::GameRegistryText("CQuorvelTestServer") +
			"*SERVERREG \"Server\"\n*SERVER\n{\n\t*GAMEFLOW\n\t{\n\t\t*LEVELS\n\t\t{\n\t\t}\n\t}\n}\n");
	NGameContextTest::WriteText(Data() + "Server.XRG", "*GAMEFLOW\n{\n\t*LEVELS\n\t{\n\t}\n}\n");
	m_RC.Create(nullptr, nullptr);
	m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	m_RC.BeginScene(&m_VP);
}

void GameContextMain::TearDown()
{
	// Released in the reverse of the order of making, before the base fixture takes down its own
	// part.
	m_spGC = nullptr;
	m_spTextures = nullptr;
	GameContextTest::TearDown();
	CWObject_QuorvelGame::SetWallClock(nullptr);
}

CTestQuorvelContext* GameContextMain::NewGame()
{
	// Drops the old context first; otherwise it would still be alive while the new one is
	// constructed.
	m_spGC = nullptr;
	m_spGC = new CTestQuorvelContext;
	m_spGC->Create("data\\", "Test");
	return Q();
}

void GameContextMain::AddTextures(const std::vector<std::string>& _lNames)
{
	if (!m_spTextures)
		m_spTextures = new CTextureContainer_Plain;
	for (const std::string& Name : _lNames)
	{
		spCImage spImage = new CImage;
		spImage->Create(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		m_spTextures->AddTexture(spImage, CTC_TextureProperties(), 1, Name.c_str());
	}
}

bool GameContextMain::UntilInGame()
{
	for (int i = 0; i < 200; i++)
	{
		// The length is checked first, so Client(0) is not asked for while the list is empty.
		// Being in the game already costs no frame.
		if (GC()->m_lspClients.Len() && Client(0) && Client(0)->GetState() == CWorld_Client::STATE_INGAME)
			return true;
		Frames(1);
	}
	return false;
}

std::string GameContextMain::GameKey(const char* _pKey)
{
	// Gives "" for a missing key and for an empty value alike; a test that must tell them apart
	// uses Find.
	CRegistry* pReg = GC()->m_spGameReg;
	CRegistry* pKey = pReg ? pReg->Find(_pKey) : nullptr;
	return pKey ? pKey->GetThisValue().Str() : "";
}

std::string GameContextMain::ServerKey(const char* _pKey)
{
	CRegistry* pReg = GC()->m_spServer ? GC()->m_spServer->m_spServerReg.Get() : nullptr;
	CRegistry* pKey = pReg ? pReg->Find(_pKey) : nullptr;
	return pKey ? pKey->GetThisValue().Str() : "";
}

std::string GameContextMain::ClientVar(int _iClient, const char* _pKey)
{
	CRegistry* pReg = GC()->m_spServer ? GC()->m_spServer->Registry_GetClientVar(_iClient) : nullptr;
	CRegistry* pKey = pReg ? pReg->Find(_pKey) : nullptr;
	return pKey ? pKey->GetThisValue().Str() : "";
}

std::string GameContextMain::Option(const char* _pKey)
{
	CRegistry* pKey = m_Profile.m_pSystem->m_spOptions->Find(_pKey);
	return pKey ? pKey->GetThisValue().Str() : "";
}

void GameContextMain::WriteSave(const std::string& _Profile, const std::string& _Name, const std::vector<uint8>& _lFile)
{
	fs::create_directories(Data() + "Save/" + _Profile);
	NTestSupport::WriteBytes(Data() + "Save/" + _Profile + "/" + _Name + ".xrg", _lFile);
}

std::vector<uint8> GameContextMain::SignedLevel(const char* _pLevel)
{
	const std::vector<uint8> Payload = LevelPayload(_pLevel);
	TList_Vector<uint8> l;
	l.SetLen(int(Payload.size()));
	// Copied by element because the encoder takes the engine's list type, not a std::vector.
	for (size_t i = 0; i < Payload.size(); i++)
		l[int(i)] = Payload[i];
	TList_Vector<uint8> File = NQuorvelSave::Encode(l);
	return std::vector<uint8>(File.GetBasePtr(), File.GetBasePtr() + File.Len());
}
} // namespace NGameTest
