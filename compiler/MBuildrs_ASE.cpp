// The exported-scene builder's script commands.
#include "MBuildrs_ASE.h"

#include "MASE.h"
#include "MRTC_Exception.h"
#include "XMDConv.h"

// Runs build-script commands that load scene trees and turn them into meshes for writing out.
// Register binds command signatures to handlers, which read their arguments by position and pass
// results back through _Result. A script gets a scene handle from ASE_Read and a mesh handle from
// ASE_TriMesh_Create, then passes both to ASE_TriMesh_Parse before writing the mesh. Both lists
// only grow until destruction, so a handle keeps naming the same slot.
MRTC_IMPLEMENT_UNREGISTERED(CBuilder_ASE, CConsoleClient);

CBuilder_ASE::CBuilder_ASE(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole)
	: m_pDataFileBuilder(_pDataFileBuilder), m_bAddedToConsole(false)
{
	if (_bAddToConsole)
	{
		AddToConsole();
		// Stays false when the caller does the registering, so the destructor won't undo a
		// registration this object didn't make.
		m_bAddedToConsole = true;
	}
}

CBuilder_ASE::~CBuilder_ASE()
{
	if (m_bAddedToConsole)
	{
		// Destructors are noexcept by default, so an exception escaping here would terminate the
		// program.
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first: there is nothing left to remove the commands from.
		}
	}
	m_lspScenes.Clear();
	m_lspMeshes.Clear();
}

void CBuilder_ASE::Register(CParser& _Parser)
{
	// Commands declared SCRIPT_TYPE_INT are the ones whose handlers set _Result; keep the two in
	// step when adding one.
	_Parser.RegCommand("ASE_Read(<str_expr>)", &CBuilder_ASE::ASE_Read, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("ASE_Close(<i_expr>)", &CBuilder_ASE::ASE_Close, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ASE_LogDump(<i_expr>, <i_expr>)", &CBuilder_ASE::ASE_LogDump, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ASE_TriMesh_Create()", &CBuilder_ASE::ASE_TriMesh_Create, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("ASE_TriMesh_Close(<i_expr>)", &CBuilder_ASE::ASE_TriMesh_Close, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ASE_TriMesh_Parse(<i_expr>, <i_expr>, <i_expr>)", &CBuilder_ASE::ASE_TriMesh_Parse, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ASE_TriMesh_Write(<i_expr>, <str_expr>)", &CBuilder_ASE::ASE_TriMesh_Write, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ASE_TriMesh_AddTexture(<i_expr>, <str_expr>, <str_expr>, <i_expr>)", &CBuilder_ASE::ASE_TriMesh_AddTexture,
		eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("ASE_TriMesh_MapAll(<i_expr>, <i_expr>, <i_expr>)", &CBuilder_ASE::ASE_TriMesh_MapAll, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

CParamNode* CBuilder_ASE::ASE_Get(int32 _hScene)
{
	// The range tests must come first, because the null test indexes the list. With three slots,
	// handle 3 stops at the second test, while a closed handle 1 gets as far as the third.
	if (_hScene < 0 || _hScene >= m_lspScenes.Len() || !m_lspScenes[_hScene])
		ThrowError("ASE_Get", "Invalid ASE handle.");
	return m_lspScenes[_hScene];
}

CTriangleMesh* CBuilder_ASE::ASE_TriMesh_Get(int32 _hMesh)
{
	if (_hMesh < 0 || _hMesh >= m_lspMeshes.Len() || !m_lspMeshes[_hMesh])
		ThrowError("ASE_TriMesh_Get", "Invalid TriMesh handle.");
	return m_lspMeshes[_hMesh];
}

void CBuilder_ASE::ASE_Read(const CScriptArgs& _Args, NumStrValue& _Result)
{
	const CStr Path = m_pDataFileBuilder->ResolvePath(_Args.GetStr(0));
	spCParamNode spRoot = new CParamNode;
	if (!spRoot)
		ThrowMemError("ASE_Read");
	// A failed read raises before a handle is taken.
	spRoot->ReadASE(Path);
	// The new index is the handle: after two reads and a close of handle 0, the next read still
	// returns 2.
	_Result.SetInt(m_lspScenes.Add(spRoot));
}

void CBuilder_ASE::ASE_Close(const CScriptArgs& _Args, NumStrValue&)
{
	// Indexing raises the list's range error for a handle that was never issued.
	m_lspScenes[_Args.GetInt(0)] = nullptr;
}

void CBuilder_ASE::ASE_LogDump(const CScriptArgs& _Args, NumStrValue&)
{
	ASE_Get(_Args.GetInt(0))->LogDump(0);
}

void CBuilder_ASE::ASE_TriMesh_Create(const CScriptArgs&, NumStrValue& _Result)
{
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	if (!spMesh)
		ThrowMemError("ASE_TriMesh_Create");
	_Result.SetInt(m_lspMeshes.Add(spMesh));
}

void CBuilder_ASE::ASE_TriMesh_Close(const CScriptArgs& _Args, NumStrValue&)
{
	// Nulling the slot instead of deleting it keeps later handles from shifting.
	m_lspMeshes[_Args.GetInt(0)] = nullptr;
}

void CBuilder_ASE::ASE_TriMesh_Parse(const CScriptArgs& _Args, NumStrValue&)
{
	CTriangleMesh* pMesh = ASE_TriMesh_Get(_Args.GetInt(0));
	pMesh->ASE_Parse(ASE_Get(_Args.GetInt(1)), _Args.GetInt(2));
}

void CBuilder_ASE::ASE_TriMesh_Write(const CScriptArgs& _Args, NumStrValue&)
{
	CTriangleMesh* pMesh = ASE_TriMesh_Get(_Args.GetInt(0));
	pMesh->WriteXMD(m_pDataFileBuilder->ResolvePath(_Args.GetStr(1)));
}

void CBuilder_ASE::ASE_TriMesh_AddTexture(const CScriptArgs& _Args, NumStrValue& _Result)
{
	CTriangleMesh* pMesh = ASE_TriMesh_Get(_Args.GetInt(0));
	// Only the first string goes through the path rule; the second is passed on as the script
	// wrote it.
	_Result.SetInt(pMesh->AddTexture(m_pDataFileBuilder->ResolvePath(_Args.GetStr(1)), _Args.GetStr(2), _Args.GetInt(3)));
}

void CBuilder_ASE::ASE_TriMesh_MapAll(const CScriptArgs&, NumStrValue&)
{
	ThrowError("ASE_TriMesh_MapAll", "Not implemented.");
}
