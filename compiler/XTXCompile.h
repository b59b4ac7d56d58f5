// CXTXCompiler: compiles an exporter's XTX file (registry text whose one top-level key
// is TEXTURES, SURFACES, XMD or MULTIXTX) into the game folder's files: a texture
// container with its thumbnail container, surfaces kept for the models of the same
// run, and an engine model under "Models\".
//
// Each of the three compiles shows its own errors in an "Error" box and returns, so a
// MULTIXTX file goes on with its next child; every such error, and every write the
// user gave up at the "Warning" retry box, is counted in m_nErrors, which the callers
// turn into a failed job or step.
#ifndef XTXCOMPILE_H
#define XTXCOMPILE_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <functional>

class CRegistry;
class CXW_Surface;
class CTriangleMesh;
class CCException;

class CXTXCompiler
{
public:
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces; // compiled so far in this run; the models look materials up here
	TPtr<CTriangleMesh> m_spMesh;                  // receives each model
	CStr m_GamePath;                               // every output path is built under it
	int32 m_nErrors;                               // compiles that failed, writes given up

	// The game folder; "\" is appended when it is not empty and ends in no separator.
	CXTXCompiler(CStr _GamePath);
	~CXTXCompiler();
	CXTXCompiler(const CXTXCompiler&) = delete;
	CXTXCompiler& operator=(const CXTXCompiler&) = delete;

	// Compiles _pNode (the file's one top-level key, not null) of the XTX file at
	// _XTXPath by its name: "SURFACES", "TEXTURES", "XMD", or "MULTIXTX", whose
	// children are compiled in three passes (every TEXTURES, then every SURFACES,
	// then every XMD) with progress reported before each. Other names do nothing.
	// Never throws CCException: errors are shown and counted.
	void Compile(const CRegistry* _pNode, CStr _XTXPath);

	// The three compiles, each catching its own errors.
	void CompileTextures(const CRegistry* _pNode, const CStr& _XTXPath);
	void CompileSurfaces(const CRegistry* _pNode, const CStr& _XTXPath);
	void CompileModel(const CRegistry* _pNode, const CStr& _XTXPath);

	// Runs _Write (which writes _Path) until it succeeds or the user answers No to the
	// "Warning" box that shows the failure and asks to retry. The folders of _Path are
	// created first. True when the file was written.
	bool WriteWithRetry(const CStr& _Path, const std::function<void()>& _Write);

private:
	// Shows the exception in an "Error" box and counts it.
	void ShowError(const CCException& _Exception);
	void Dispatch(const CRegistry* _pNode, const CStr& _XTXPath);
};

#endif
