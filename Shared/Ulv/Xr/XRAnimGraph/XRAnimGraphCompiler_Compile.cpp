// The compile of one source (read, process, convert, dump, check) and the compiler's
// own log of a converted graph.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

namespace
{
// Clears everything one compile leaves in the compiler, so that the next compile with
// the same compiler starts from nothing.
void ResetCompiler(CXRAG_Compiler& _Compiler)
{
	_Compiler.ReleaseSource();
	_Compiler.m_lStateConstants.Clear();
	_Compiler.m_lStateFlags.Clear();
	_Compiler.m_lConstants.Clear();
	_Compiler.m_lActionNames.Clear();
	_Compiler.m_lFileStack.Clear();
	_Compiler.m_StartState = "";
	_Compiler.m_iStartState = -1;
}
} // namespace

// The steps run in a fixed order, and each one starts only if those before it left bOk true. A
// null key or graph returns false with no log message and leaves _OutputName untouched.
bool CXRAG_Compiler::Compile(const CRegistry* _pKey, CXRAG* _pGraph, const CStr& _SourcePath, CStr& _OutputName)
{
	if (!_pKey || !_pGraph)
		return false;

	const CStr Folder = _SourcePath.GetPath();
	const CStr BaseName = _SourcePath.GetFilenameNoExt();
	// This default already stands before parsing, so the caller gets a name even when the compile
	// fails later. No separator is inserted, so Folder has to end in one.
	_OutputName = Folder + BaseName + ".xag";

	ResetCompiler(*this);
	m_pGraph = _pGraph;
	bool bOk = false;
	try
	{
		// Scope is destroyed as the try block is left, by an exception too, and so before the
		// second ResetCompiler clears m_lFileStack.
		CXRAGC_FileScope Scope(this, _SourcePath);
		LogNote(CStr("Parsing file '%s'...", _SourcePath.Str()));
		// The file's base name serves as the graph name unless a NAME key replaces it.
		m_Name = BaseName.Str();

		bOk = true;
		// Keys are handled once, in source order, and the loop stops at the first block that
		// fails. If NAME or OUTPUTFILE is repeated, the last one wins. An unknown keyword gives a
		// warning but does not fail the compile.
		for (int i = 0; i < _pKey->GetNumChildren() && bOk; i++)
		{
			const CRegistry* pChild = _pKey->GetChild(i);
			const CStr Name = XRAGC_KeyName(pChild);
			if (Name == "NAME")
				m_Name = XRAGC_KeyValue(pChild).Str();
			else if (Name == "OUTPUTFILE")
				_OutputName = NormalizePath(Folder + XRAGC_KeyValue(pChild));
			else if (Name == "DECLARATIONS")
				bOk = ParseDeclarations(pChild);
			else if (Name == "STATES")
				bOk = ParseStates(pChild, false);
			else if (Name == "EDITPROPERTIES")
				;
			else
				LogWarning(CStr("Unrecognized keyword '%s' (root).", Name.Str()));
		}

		if (bOk)
		{
			LogNote("Processing...");
			bOk = Process();
		}
		if (bOk)
		{
			LogNote("Converting...");
			bOk = Convert();
		}
		if (bOk)
		{
			// The dump comes before the check, so an inconsistent graph still leaves a log to look
			// into. It lands beside the source, whatever OUTPUTFILE says.
			m_pGraph->Dump(Folder + BaseName + ".log", XRAG_DUMP_ALL);
			LogNote("Checking consistency...");
			// An empty text means that no problem was found.
			const CStr Problem = m_pGraph->CheckConsistency(false);
			if (Problem.Len())
			{
				LogError("Inconsistent AnimGraph. " + Problem);
				bOk = false;
			}
		}
	}
	catch (CCException&)
	{
		// The exception has reported itself; the source does not compile.
		bOk = false;
	}

	// Success, failure and a caught CCException all pass through here, because the handler does
	// not rethrow.
	ResetCompiler(*this);
	if (bOk)
		LogMessage("'" + _SourcePath + "' Done!");
	else
		LogMessage("Failed to convert '" + _SourcePath + "'.");
	return bOk;
}

// ---------------------------------------------------------------------------------
// The compiler's log
// ---------------------------------------------------------------------------------
void CXRAG_Compiler::DumpLog(const CStr& _FileName)
{
	// This needs the source states and m_iStartState as well as the converted graph, so it has to
	// run after the conversion and before ResetCompiler. A log that cannot be written ends in a
	// warning; the CCException does not reach the caller.
	try
	{
		const CXRAG& Graph = *m_pGraph;
		CCFile File;
		File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		File.Writeln(CStr("AnimGraph: %s", Graph.m_Name.Str()).Str());
		File.Writeln(CStr("nStates: %d", Graph.m_lFullStates.Len()).Str());
		File.Writeln(CStr("nNodes: %d", Graph.m_lNodes.Len()).Str());
		File.Writeln(CStr("nActions: %d", Graph.m_lFullActions.Len()).Str());
		File.Writeln(CStr("StartState: %d", int(m_iStartState)).Str());
		File.Writeln("");
		LogNote(CStr("Dumping AnimGraph to logfile '%s'", _FileName.Str()));

		for (int i = 0; i < Graph.m_lFullStates.Len(); i++)
			DumpState(File, i);

		// Full and small layers share one index range in GetAnimLayer, so their counts are added.
		const int nLayers = int16(Graph.m_lFullAnimLayers.Len() + Graph.m_lSmallAnimLayers.Len());
		if (nLayers > 0)
		{
			File.Writeln("");
			File.Writeln("AnimLayers:");
			for (int i = 0; i < nLayers; i++)
			{
				const CXRAG_AnimLayer* pLayer = Graph.GetAnimLayer(int16(i));
				File.Writeln(CStr("  %d: iAnim %d", i, pLayer ? int(pLayer->GetAnimIndex()) : -1).Str());
			}
		}
		if (Graph.m_lActionHashEntries.Len())
		{
			File.Writeln("");
			File.Writeln("ActionHash:");
			for (int i = 0; i < Graph.m_lActionHashEntries.Len(); i++)
			{
				// Entry i and exported name i belong together, so both lists must keep the same
				// order and length.
				const CXRAG_ActionHashEntry& Entry = Graph.m_lActionHashEntries[i];
				File.Writeln(CStr("Action %d: Name '%s', HashKey %X", int(Entry.m_iAction),
					Graph.m_lExportedActionNames[i].Str(), Entry.m_Key)
								 .Str());
			}
		}
		File.Writeln("");
		File.Writeln("<EndOfLog>");
		File.Close();
	}
	catch (CCException&)
	{
		LogWarning(CStr("Failed to dump AnimGraph to logfile '%s'.", _FileName.Str()));
	}
}

// The state is read from two places under one index: numbers from the converted graph, names and
// conditions from the parsed source. m_lFullStates and m_lpStates must therefore stay in the same
// order.
void CXRAG_Compiler::DumpState(CCFile& _File, int _iState)
{
	const CXRAG& Graph = *m_pGraph;
	const CXRAG_State_Full& State = Graph.m_lFullStates[_iState];
	const CXRAGC_State& Source = *m_lpStates[_iState];

	_File.Writeln(CStr("State%d (%s)", _iState, Source.m_Name.Str()).Str());
	_File.Writeln("{");
	_File.Writeln(CStr("  Priority: %d", int(State.m_Priority)).Str());
	const CXRAG_AnimLayer* pLayer = Graph.GetAnimLayer(State.m_iBaseAnimLayer);
	if (pLayer && pLayer->GetAnimIndex() != -1)
		_File.Writeln(CStr("  Animation: %d", int(pLayer->GetAnimIndex())).Str());
	_File.Writeln(CStr("  iBaseAction: %d", int(State.m_iBaseAction)).Str());
	_File.Writeln(CStr("  nActions: %d", Source.m_lActions.Len()).Str());

	if (State.m_nConstants)
	{
		_File.Writeln("");
		_File.Writeln(CStr("  StateConstants: (iBaseConstant=%d)", int(State.m_iBaseConstant)).Str());
		for (int c = 0; c < State.m_nConstants; c++)
		{
			// Constants of all states lie in one list, while the names are local to the state.
			// With m_iBaseConstant 12 and c 2, the value is entry 14 and the name is source
			// constant 2.
			const CXRAG_StateConstant& Constant = Graph.m_lStateConstants[State.m_iBaseConstant + c];
			const char* pName = Source.m_lStateConstants[c].m_Name.Str();
			if (Constant.m_Value.IsFloat())
				_File.Writeln(CStr("    %s = %3.3f (fp4)", pName, fp64(Constant.m_Value.ToFloat())).Str());
			else
				_File.Writeln(CStr("    %s = %d (uint32)", pName, int(Constant.m_Value.ToInt())).Str());
		}
	}

	if (Source.m_lConditions.Len())
	{
		_File.Writeln("");
		_File.Writeln("  ConditionPrio:");
		// The low 15 bits of m_Order are the rank, and k walks the ranks upwards. Orders 0x8002, 0
		// and 1 give ranks 2, 0 and 1, so the second condition is printed first, then the third,
		// then the first. A rank that no condition holds prints nothing.
		for (int k = 0; k < Source.m_lConditions.Len(); k++)
			for (int c = 0; c < Source.m_lConditions.Len(); c++)
			{
				const CXRAGC_Condition& Condition = Source.m_lConditions[c];
				if ((Condition.m_Order & 0x7FFF) != k)
					continue;
				_File.Writeln(CStr("    %s", GetConditionText(Condition.m_iProperty, Condition.m_lPropertyParams,
													Condition.m_iOperator, Condition.m_Constant)
												 .Str())
								  .Str());
				break;
			}
	}

	if (State.m_iBaseNode != -1)
	{
		_File.Writeln("");
		_File.Writeln(CStr("  NodeTree: (iBaseNode=%d, nNodes=%d)", int(State.m_iBaseNode),
			Source.m_lConditionNodes.Len())
						  .Str());
		// The count restarts here, so each state's tree has its own line allowance. The walk
		// begins at node 0 of the state, its root.
		m_nDumpTreeLines = 0;
		DumpNode_r(_File, "    ", "", State.m_iBaseNode, 0, State.m_iBaseAction, State.m_iBasePropertyParam);
	}
	_File.Writeln("}");
	_File.Writeln("");
}

namespace
{
// Builds the indent for lines below a branch. After " |-" a sibling still follows, so the bar goes
// on as " | "; after " '-" three blanks keep the same width. The root has an empty connector and
// adds no indent.
CStr BranchPrefix(const CStr& _Prefix, const char* _pConnector)
{
	if (!*_pConnector)
		return _Prefix;
	return _Prefix + (strcmp(_pConnector, " |-") == 0 ? " | " : "   ");
}
} // namespace

bool CXRAG_Compiler::TakeTreeLine(CCFile& _File, const CStr& _Prefix, const char* _pConnector)
{
	// A tree shares nodes between branches, so printed out in full it can double with
	// every level; it is cut after this many lines.
	const int MaxLines = 4096;
	if (m_nDumpTreeLines > MaxLines)
		return false;
	// Call 4097 writes the notice and returns false. Later calls stop at the test above, so the
	// notice appears once per tree while the recursion unwinds.
	if (++m_nDumpTreeLines > MaxLines)
	{
		_File.Writeln((_Prefix + _pConnector + CStr("... (tree cut after %d lines)", MaxLines)).Str());
		return false;
	}
	return true;
}

// Prints the node, then its true and false branches through DumpLink_r, which calls back here for
// node links. Node numbers are relative to _iBaseNode. Every level takes a line before going
// deeper, so the line limit also bounds the recursion depth.
void CXRAG_Compiler::DumpNode_r(CCFile& _File, const CStr& _Prefix, const char* _pConnector, int _iBaseNode,
	int _iNode, int _iBaseAction, int _iBaseParam)
{
	if (!TakeTreeLine(_File, _Prefix, _pConnector))
		return;
	_File.Writeln((_Prefix + _pConnector + GetNodeText(_iBaseNode, _iNode, _iBaseAction, _iBaseParam)).Str());
	const CStr Prefix = BranchPrefix(_Prefix, _pConnector);
	const CXRAG_ConditionNode& Node = m_pGraph->m_lNodes[_iBaseNode + _iNode];
	DumpLink_r(_File, Prefix, " |-", _iBaseNode, Node.GetTrueBranch(), _iBaseAction, _iBaseParam);
	DumpLink_r(_File, Prefix, " '-", _iBaseNode, Node.GetFalseBranch(), _iBaseAction, _iBaseParam);
}

void CXRAG_Compiler::DumpLink_r(CCFile& _File, const CStr& _Prefix, const char* _pConnector, int _iBaseNode,
	int _Code, int _iBaseAction, int _iBaseParam)
{
	// A node link goes on before TakeTreeLine is called here, because DumpNode_r takes the line
	// itself and it would otherwise count twice.
	if (!(_Code & XRAG_BRANCH_ACTION) && _Code != XRAG_BRANCH_FAIL)
	{
		DumpNode_r(_File, _Prefix, _pConnector, _iBaseNode, _Code, _iBaseAction, _iBaseParam);
		return;
	}
	if (!TakeTreeLine(_File, _Prefix, _pConnector))
		return;
	if (_Code == XRAG_BRANCH_FAIL)
	{
		_File.Writeln((_Prefix + _pConnector + "[FAIL]").Str());
		return;
	}

	const CXRAG& Graph = *m_pGraph;
	// The low six bits are the action's index within its state: base 100 and index 5 give A105.
	const int a = _iBaseAction + (_Code & 0x3F);
	const CXRAG_Action_Full& Action = Graph.m_lFullActions[a];
	const CStr Token = Action.m_MoveToken == XRAG_TOKEN_CURRENT ? CStr("CurToken") : CStr("Token%d", int(Action.m_MoveToken));
	// Both special targets, -1 for none and XRAG_STATE_TERMINATE, must be ruled out before
	// m_iTargetState is used as an index into m_lpStates.
	if (Action.m_iTargetState == -1)
		_File.Writeln(CStr("%s%s[A%03d]", _Prefix.Str(), _pConnector, a).Str());
	else if (Action.m_iTargetState == int16(XRAG_STATE_TERMINATE))
		_File.Writeln(CStr("%s%s[A%03d]  %s -> %s", _Prefix.Str(), _pConnector, a, Token.Str(), "TERMINATE").Str());
	else
		_File.Writeln(CStr("%s%s[A%03d]  %s -> State%d (%s)", _Prefix.Str(), _pConnector, a, Token.Str(),
			int(Action.m_iTargetState), m_lpStates[Action.m_iTargetState]->m_Name.Str())
						  .Str());

	const CStr Prefix = BranchPrefix(_Prefix, _pConnector);
	for (int e = 0; e < Action.m_nEffectInstances; e++)
	{
		const int g = Action.m_iBaseEffectInstance + e;
		const CXRAG_EffectInstance& Instance = Graph.m_lEffectInstances[g];
		// An effect that is not found has a negative index and is printed with an empty name.
		const int iEffect = FindEffect(Instance.m_iEffect);
		TList_Vector<fp32> lParams;
		for (int p = 0; p < Instance.m_nParams; p++)
			lParams.Add(Graph.m_lCallbackParams[Instance.m_iParams + p]);
		_File.Writeln(CStr(e + 1 < Action.m_nEffectInstances ? "%s |-[E%03d]  %s(%s)" : "%s '-[E%03d]  %s(%s)",
			Prefix.Str(), g, iEffect >= 0 ? m_lEffects[iEffect].m_Name.Str() : "", GetFloatListText(lParams).Str())
						  .Str());
	}
}

CStr CXRAG_Compiler::GetNodeText(int _iBaseNode, int _iNode, int _iBaseAction, int _iBaseParam) const
{
	const CXRAG& Graph = *m_pGraph;
	const CXRAG_ConditionNode& Node = Graph.m_lNodes[_iBaseNode + _iNode];
	TList_Vector<fp32> lParams;
	// Parameter offsets are relative to the state's base: with base 40, offset 3 and two
	// parameters, entries 43 and 44 are read.
	for (int p = 0; p < Node.GetNumParams(); p++)
		lParams.Add(Graph.m_lCallbackParams[_iBaseParam + Node.GetParamOffset() + p]);
	return CStr("[N%03d]  %s  [%s | %s]", _iBaseNode + _iNode,
		GetConditionText(Node.GetProperty(), lParams, Node.GetOperator(), Node.GetConstant()).Str(),
		GetBranchText(_iBaseAction, _iBaseNode, Node.GetTrueBranch()).Str(),
		GetBranchText(_iBaseAction, _iBaseNode, Node.GetFalseBranch()).Str());
}
