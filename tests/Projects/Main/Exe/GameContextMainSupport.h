// What the tests of the game's context share: a context that records the console
// lines it runs and the primitives it draws, a server of the game's class that can be
// told to fail its world change, and a fixture over the engine's game-context
// fixture with the profile system, the game registry naming the game's server, a
// recording render context and named textures.
#ifndef GAMECONTEXTMAINSUPPORT_H
#define GAMECONTEXTMAINSUPPORT_H

#include "GameContextSupport.h"
#include "GameControlStandIn.h"
#include "WGameContextMain.h"
#include "WServerMod.h"

#include "Raster/MTextureContainer_Plain.h"
#include "TestFont.h"

#include <string>
#include <vector>

// The game's server whose world change raises an engine exception (1) or a file
// exception (2) when asked, and which notes the context's messages to the game object.
class CQuorvelTestServer : public CWServer_Quorvel
{
	MRTC_DECLARE;

public:
	static int ms_Throw;
	static std::vector<std::pair<std::string, int>> ms_lChanges; // the world changes asked for
	// The ids of the messages 20, 308, 323 and 329 sent to the game-control object
	// (any mode), in order, and their first parameters.
	static std::vector<int> ms_lGameMessages;
	static std::vector<int> ms_lGameParams;
	void World_Change(CStr _WorldName, int _Flags) override;
	mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override;
};

// The context with every console line and drawing primitive recorded.
class CTestQuorvelContext : public CGameContextQuorvel
{
public:
	std::vector<std::string> m_lLines;
	std::vector<std::string> m_lDraws;
	std::string m_Texture;
	spCRC_Font m_spFont = NTestSupport::MakeTestFont();
	bool m_bFont = true;
	int m_nOverlay = 0;

	bool RunConsoleLine(const CStr& _Line, bool _bGuarded) override;
	void Render_Overlay(CRenderContext*, CRC_Viewport*) override { m_nOverlay++; }
	int Count(const std::string& _Line) const;

protected:
	void Draw_Rect(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color) override;
	void Draw_Frame(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light,
		CPixel32 _Dark) override;
	bool Draw_SetTexture(CRC_Util2D* _pUtil, const char* _pName) override;
	void Draw_Text(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y,
		int _Style, CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height) override;
	CRC_Font* GetFont() override { return m_bFont ? m_spFont.Get() : nullptr; }
};

namespace NGameTest
{
class GameContextMain : public NGameContextTest::GameContextTest
{
public:
	CProfileSystemScope m_Profile;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CTextureContainer_Plain> m_spTextures;

	void SetUp() override;
	void TearDown() override;

	// A new game context of the game on "data\" with the game "Test".
	CTestQuorvelContext* NewGame();
	CTestQuorvelContext* Q() { return dynamic_cast<CTestQuorvelContext*>(GC()); }
	CWServer_Quorvel* GameServer() { return dynamic_cast<CWServer_Quorvel*>(GC()->m_spServer.Get()); }
	// Makes textures of these names known to the texture context.
	void AddTextures(const std::vector<std::string>& _lNames);
	// Frames until the first client is in the game (at most 200); true when it is.
	bool UntilInGame();
	// The flags of the handshake as (briefing pending, loading hold).
	std::pair<int, int> Handshake() { return {Q()->m_bBriefingPending, Q()->m_bLoadingHold}; }
	// Keys of the game, server and client-variable registries ("" when missing).
	std::string GameKey(const char* _pKey);
	std::string ServerKey(const char* _pKey);
	std::string ClientVar(int _iClient, const char* _pKey);
	std::string Option(const char* _pKey);
	// The game flow file.
	void WriteGameFlow(const std::string& _Text) { NGameContextTest::WriteText(Data() + "Registry/GameFlow.xrg", _Text); }
	// A save file of the profile in the save folder.
	void WriteSave(const std::string& _Profile, const std::string& _Name, const std::vector<uint8>& _lFile);
	std::vector<uint8> SignedLevel(const char* _pLevel);
};
} // namespace NGameTest

#endif
