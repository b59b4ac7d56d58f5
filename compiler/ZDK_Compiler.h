// The compile driver and the compile-step bases. A compile script is registry text
// whose top-level keys named "compile" list the steps of a build in order; each value
// names a step class ("CZdk_Compile_" + value), created by class name. The driver gives
// each step its key's node (the step's parameters), runs it and sums the errors and
// warnings the steps count. File steps derive from CZdk_Compile_FileBrowser, which
// turns "source", "scandest", "recursive" and "dest" into a list of files and calls a
// per-file operation for each.
//
// Paths are texts built by concatenation: the base path (where source patterns are
// looked up) and the destination path (where outputs go) both start as the script's
// folder, ending with its separator, and change only through the path steps.
#ifndef ZDK_COMPILER_H
#define ZDK_COMPILER_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"

class CRegistry;
class CXW_Surface;

// The line of 67 dashes that frames every step in the log.
extern const char* const g_pZdkCompileDashes;

// ---------------------------------------------------------------------------------
// CZdk_Compiler: runs one compile script.
// ---------------------------------------------------------------------------------
class CZdk_Compiler : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		PLATFORMFLAG_PS2 = 0x4000,
		PLATFORMFLAG_GAMECUBE = 0x2000,
	};

	CStr m_DestPath;       // folder outputs are built under
	CStr m_BasePath;       // folder source patterns are built under ("basepath" of each step)
	CStr m_ScriptFolder;   // folder of the running script (empty for ExecuteScript alone)
	int32 m_PlatformFlags; // PLATFORMFLAG_* of the platform being compiled for
	int32 m_nErrors;       // sums of the last run
	int32 m_nWarnings;

	// Stores the platform flag word; both paths start empty.
	CZdk_Compiler(int32 _PlatformFlags = 0);
	// The flag word of a platform (ZDK_PLATFORM_*): PS2 and GameCube have their flag,
	// PC, Xbox and any other value none.
	static int32 GetPlatformFlags(int32 _Platform);

	// Runs the script file _ScriptPath: both paths become the script's folder, the file
	// is read as registry text (a read failure raises and runs nothing), then the steps
	// run as ExecuteScript does.
	void Execute(CStr _ScriptPath);
	// Runs the "compile" keys among _pScript's top-level children (not null; each step
	// gets "basepath" written into its node) with the paths as they are, logs the
	// closing dashes, "%d errors." and "%d warnings." and leaves the sums in m_nErrors
	// and m_nWarnings. CCExceptions of a step count one error; the next step runs.
	void ExecuteScript(CRegistry* _pScript);

	// A folder given by a step ("path", "xdfbasepath"): absolute names (a device, or a
	// leading "/" or "\") as they are; relative names below the script's folder, since
	// the process's working folder is the executable's and means nothing to a script.
	// An empty name stays empty.
	CStr ResolveScriptPath(const CStr& _Path) const;
};

// ---------------------------------------------------------------------------------
// CZdk_Compile: one step of a compile script (abstract).
// ---------------------------------------------------------------------------------
class CZdk_Compile : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_nErrors;         // the step's own counts, added to the driver's sums
	int32 m_nWarnings;
	CZdk_Compiler* m_pOwner; // the driver running the step (not owned; set before Execute)

	CZdk_Compile() : m_nErrors(0), m_nWarnings(0), m_pOwner(nullptr) {}

	// Runs the step on its node (not null; its child keys are the parameters). The
	// owner must be set.
	virtual void Execute(CRegistry* _pNode) = 0;
};

// ---------------------------------------------------------------------------------
// CZdk_Compile_FileBrowser: a step over the files that the "source" patterns match.
// ---------------------------------------------------------------------------------
class CZdk_Compile_FileBrowser : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	// Logs the node, collects the files of every ";"-separated "source" pattern (under
	// the owner's destination path with "scandest", else under "basepath"), creates the
	// folders of owner's destination path + "dest", and calls ProcessFileList.
	void Execute(CRegistry* _pNode) override;

	// Appends to _lFiles (shared with the caller) every file matching _Pattern (a folder
	// part and a wildcard name), then, when _bRecursive, the files of each subfolder
	// with the same name pattern, depth first in listing order. An empty pattern adds
	// nothing.
	virtual void BrowseDirectory(CStr _Pattern, TList_Vector<CStr> _lFiles, bool _bRecursive);
	// Maps each file to the other tree and calls ProcessFile; a CCException of one file
	// counts an error, logs "Exception processing file %s, %s" and the next file goes on.
	virtual void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest);
	// The counterpart of _File in the other tree: its part below the root it was found
	// under ("basepath", or the destination path with "scandest") put under the other.
	CStr MapFile(CRegistry* _pNode, const CStr& _File) const;
	// One file and its mapped counterpart; the base does nothing.
	virtual void ProcessFile(CRegistry* _pNode, CStr _File, CStr _MappedFile);
};

// The surface capability mask of a step's "surfcaps" key: names ("tex2", "tex3", "tex4",
// "tex8", "cubemap", "nv20", "nv10", "generated", "gc_bump", "envmode2", bit 10 unnamed,
// "ps2") and numbers joined by blanks, "," or "+"; the default "-1" sets every bit.
int ZdkCompile_GetSurfaceCaps(CRegistry* _pNode);
// The version of _pSurface's chain for the options and capabilities, with its
// generated mark cleared: what a surface step writes in the surface's place.
TPtr<CXW_Surface> ZdkCompile_ResolveSurface(CXW_Surface* _pSurface, int _Options, int _Caps);

// The game folder XTX compiles write under: _GamePath (the "ZDK_GAMEPATH" setting)
// below _Folder, or _GamePath itself when it starts at the root.
CStr ZdkCompile_GamePath(const CStr& _Folder, const CStr& _GamePath);

// Takes the text before the next ";" out of _List (the whole rest when none); the
// pieces of "source" and of the PS2DirTree "dest" are split this way.
CStr ZdkCompile_GetListPiece(CStr& _List);

#endif
