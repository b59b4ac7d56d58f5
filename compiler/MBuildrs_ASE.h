// The exported-scene builder: build-script commands that read ASE scenes into node
// trees, dump them to the log, and turn them into the model converter's meshes, which
// are written as engine model files. Scenes and meshes are named by handles: indices
// in two lists whose slots are emptied by closing and never reused while the builder
// lives. File names follow the data-file builder's path rule.
//
// It lives beside the model converter it drives (the other builders sit with the
// script extensions, which the converter builds on).
#ifndef MBUILDRS_ASE_H
#define MBUILDRS_ASE_H

#include "MBuildrs.h"

class CParamNode;
class CTriangleMesh;

class CBuilder_ASE : public CConsoleClient
{
	MRTC_DECLARE;

public:
	CDataFileBuilder* m_pDataFileBuilder;        // not owned: the path rule
	TList_Vector<TPtr<CParamNode>> m_lspScenes;  // index = scene handle; closed scenes leave a null slot
	TList_Vector<TPtr<CTriangleMesh>> m_lspMeshes; // index = mesh handle; likewise
	bool m_bAddedToConsole;

	// With _bAddToConsole, adds itself to "SYSTEM.CONSOLE" (as CDataFileBuilder does);
	// without, the caller registers it with a parser and unregisters it before
	// destroying it. _pDataFileBuilder must outlive the builder.
	CBuilder_ASE(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole = true);
	// Leaves the console when it joined it; releases every scene and mesh still held.
	~CBuilder_ASE();
	CBuilder_ASE(const CBuilder_ASE&) = delete;
	CBuilder_ASE& operator=(const CBuilder_ASE&) = delete;

	// "ASE_Read(<str_expr>)" (integer), "ASE_Close(<i_expr>)", "ASE_LogDump(<i_expr>,
	// <i_expr>)", "ASE_TriMesh_Create()" (integer), "ASE_TriMesh_Close(<i_expr>)",
	// "ASE_TriMesh_Parse(<i_expr>, <i_expr>, <i_expr>)", "ASE_TriMesh_Write(<i_expr>,
	// <str_expr>)", "ASE_TriMesh_AddTexture(<i_expr>, <str_expr>, <str_expr>,
	// <i_expr>)" (integer) and "ASE_TriMesh_MapAll(<i_expr>, <i_expr>, <i_expr>)", in
	// this order, all eCallType_Args.
	void Register(CParser& _Parser) override;

	// The scene or mesh of a handle (not null): a handle outside the list or of a
	// closed slot raises "Invalid ASE handle." from "ASE_Get" / "Invalid TriMesh
	// handle." from "ASE_TriMesh_Get".
	CParamNode* ASE_Get(int32 _hScene);
	CTriangleMesh* ASE_TriMesh_Get(int32 _hMesh);

	// Command handlers; failures are CCExceptions and stop the script.
	void ASE_Read(const CScriptArgs& _Args, NumStrValue& _Result);
	// Closing takes any handle inside the list, a closed one too; outside it the
	// list's range error.
	void ASE_Close(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_LogDump(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_TriMesh_Create(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_TriMesh_Close(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_TriMesh_Parse(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_TriMesh_Write(const CScriptArgs& _Args, NumStrValue& _Result);
	void ASE_TriMesh_AddTexture(const CScriptArgs& _Args, NumStrValue& _Result);
	// Always "Not implemented.".
	void ASE_TriMesh_MapAll(const CScriptArgs& _Args, NumStrValue& _Result);
};

#endif
