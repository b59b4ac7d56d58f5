// CWO_ClientData_AnimGraphInterface: what the owner of an anim-graph instance answers.
//
// The owner derives from this class, fills the four tables in RegisterCallbacks with
// member functions of its own (cast to the table types below) and sets itself as the
// instance's interface. The instance calls the tables while it evaluates its graph:
// conditions and properties by property id, operators by operator id, effects by
// effect id. A missing table, an id outside a table or an empty entry gives the
// defaults (false, 0.0, no effect) without a message.
//
// The tables are read on every evaluation and not copied: they must outlive the use the
// instance makes of them. Callbacks run on the thread that refreshes the instance and
// may call back into it (start actions, create tokens): the instance keeps its tokens
// and state instances where such calls do not move them.
#ifndef WAGI_INTERFACE_H
#define WAGI_INTERFACE_H

#include "WAGI_Context.h"

class CXRAG_ICallbackParams;
class CWAGI_StateInstance;

class CWO_ClientData_AnimGraphInterface
{
public:
	// A condition: true when it holds; _Fraction gets the fraction (0..1) of the span
	// from which it holds. _pParams may be null.
	typedef bool (CWO_ClientData_AnimGraphInterface::*PFN_ANIMGRAPH_CONDITION)(const CWAGI_Context* _pContext,
		const CXRAG_ICallbackParams* _pParams, uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	typedef fp32 (CWO_ClientData_AnimGraphInterface::*PFN_ANIMGRAPH_PROPERTY)(const CWAGI_Context* _pContext,
		const CXRAG_ICallbackParams* _pParams);
	typedef bool (CWO_ClientData_AnimGraphInterface::*PFN_ANIMGRAPH_OPERATOR)(const CWAGI_Context* _pContext,
		fp32 _Value, fp32 _Constant);
	typedef void (CWO_ClientData_AnimGraphInterface::*PFN_ANIMGRAPH_EFFECT)(const CWAGI_Context* _pContext,
		const CXRAG_ICallbackParams* _pParams);

	const PFN_ANIMGRAPH_CONDITION* m_lpfnConditions; // by property id, or null
	const PFN_ANIMGRAPH_PROPERTY* m_lpfnProperties;  // by property id, or null
	const PFN_ANIMGRAPH_OPERATOR* m_lpfnOperators;   // by operator id, or null
	const PFN_ANIMGRAPH_EFFECT* m_lpfnEffects;       // by effect id, or null
	int32 m_nConditions;
	int32 m_nProperties;
	int32 m_nOperators;
	int32 m_nEffects;

	CWO_ClientData_AnimGraphInterface()
		: m_lpfnConditions(nullptr), m_lpfnProperties(nullptr), m_lpfnOperators(nullptr), m_lpfnEffects(nullptr),
		  m_nConditions(0), m_nProperties(0), m_nOperators(0), m_nEffects(0)
	{
	}
	virtual ~CWO_ClientData_AnimGraphInterface() = default;

	// Fills the four tables and their counts.
	virtual void RegisterCallbacks() = 0;
	// Once at the start of every instance refresh, before any token is evaluated.
	virtual void RefreshGlobalProperties(const CWAGI_Context* _pContext) { (void)_pContext; }
	// Before a token's condition tree is evaluated, with its current state instance.
	virtual void RefreshStateInstanceProperties(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI)
	{
		(void)_pContext;
		(void)_pSI;
	}
	// After a token entered the target state of an action; 0x8000 for TERMINATE.
	virtual void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction)
	{
		(void)_pContext;
		(void)_iToken;
		(void)_iState;
		(void)_iAction;
	}
	// Whether the state instance's animation layers are to be left out.
	virtual bool DisableStateInstanceAnims(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI)
	{
		(void)_pContext;
		(void)_pSI;
		return false;
	}

	// The condition entry of _iProperty when it is set; otherwise _Fraction becomes 0
	// and the operator entry _iOperator compares the property entry's value (0.0
	// without one) with _Constant (false without an operator entry).
	// Inline: it runs for every node of every condition tree walked.
	bool TestCondition(const CWAGI_Context* _pContext, int _iProperty, const CXRAG_ICallbackParams* _pParams,
		int _iOperator, fp32 _Constant, fp32& _Fraction)
	{
		// A condition registered under the property id answers by itself, and may
		// report that it holds from part-way through the span.
		if (m_lpfnConditions && _iProperty >= 0 && _iProperty < m_nConditions && m_lpfnConditions[_iProperty])
			return (this->*m_lpfnConditions[_iProperty])(_pContext, _pParams, uint8(_iOperator), _Constant, _Fraction);
		return TestPropertyCondition(_pContext, _iProperty, _pParams, _iOperator, _Constant, _Fraction);
	}
	// TestCondition without a condition entry: fraction 0, the operator on the property.
	bool TestPropertyCondition(const CWAGI_Context* _pContext, int _iProperty, const CXRAG_ICallbackParams* _pParams,
		int _iOperator, fp32 _Constant, fp32& _Fraction);
	// The property entry's value, 0.0 without one.
	fp32 GetProperty(const CWAGI_Context* _pContext, int _iProperty, const CXRAG_ICallbackParams* _pParams);
	// The operator entry's answer, false without one.
	bool ApplyOperator(const CWAGI_Context* _pContext, int _iOperator, fp32 _Value, fp32 _Constant);
	// Calls the effect entry of _iEffect when it is set.
	void InvokeEffect(const CWAGI_Context* _pContext, uint8 _iEffect, const CXRAG_ICallbackParams* _pParams);
};

#endif
