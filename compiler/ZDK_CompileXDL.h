// CZdk_Compile_XDL: the precache step. It plays every mission of the game flow
// ("Registry\GameFlow.XRG" of the game, its child "levels") through a game context on
// a local server, rendering frames until the first player is in the game, while the
// environment key "XDF_CREATE" is 1, so that the game records its level loads
// ("_Server.XDL", "_Precache.XDL" under the game's "XDF\" folder) for the "XDF" step.
// A last pass loads the world "campaign". For the PlayStation 2 and GameCube the step
// installs the recording render context (and sound context, when the class exists) of
// the console, so that uploads are recorded in the console's form; on PC the window's
// own render context draws.
//
// Environment keys: "XDF_CREATE" and "ZDK_NOGUI" (1 while the step runs, 0 on every way
// out), "ZDK_GAME" (default "Quorvel") and "ZDK_GAMEPATH" (default "nqx1\", under the
// destination path unless it is a whole path). Mission keys: "map" (a mission without
// one is skipped) and "picmips" (one value per texture class 0 to 8, "," between them).
#ifndef ZDK_COMPILEXDL_H
#define ZDK_COMPILEXDL_H

#include "ZDK_Compiler.h"

class CDisplayContext;
class CGameContext;
class CRenderContext;
class CSoundContext;
class CSystem;

class CZdk_Compile_XDL : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	// A mission whose first player has not entered the game after this many frames
	// fails with "Mission %s did not enter the game.".
	int32 m_MaxFrames;

	CZdk_Compile_XDL() : m_MaxFrames(10000) {}

	void Execute(CRegistry* _pNode) override;

	// One frame: the game's refresh, then the first client's view into a viewport over
	// the display's image, the end of the scene and the system's refresh.
	static void Frame(CGameContext* _pGC, CDisplayContext* _pDC, CRenderContext* _pRC, CSystem* _pSystem);

protected:
	// One pass: a window, a game context on a local server, the picmip commands (the
	// pieces of _Picmips for the classes 0 to 8), the map change and the frames until
	// the first client is in the game and ten more; the window and the game go after.
	void RunMission(CSystem* _pSystem, const CStr& _Name, const CStr& _Map, const CStr& _Picmips,
		CRenderContext* _pConsoleRC, CSoundContext* _pSoundContext);
	// A created game context on the game of the environment.
	TPtr<CGameContext> NewGameContext(CSystem* _pSystem);
};

#endif
