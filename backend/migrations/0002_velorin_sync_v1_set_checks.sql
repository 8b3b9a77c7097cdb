-- Velorin cloud sync, protocol version 1: the checks of a pushed dataset and its replacement as
-- one statement a table, instead of one evaluation of the contract a cell, so that the largest
-- dataset (50,000 rows, 16 MiB) is stored well inside a hosted project's statement timeout (8 s
-- for "authenticated").
--
-- Replaces velorin.dataset_refusal and velorin.replace_dataset of 0001 in place (same signatures,
-- owner and grants); a project that applied 0001 applies this one after it. What is accepted, and
-- which refusal answers a dataset that breaks two rules, stays exactly as in 0001.

-- Why a dataset may not be stored for the owner, or null. Checks the shape first (tables, rows,
-- columns, value types, limits), then the owner of every owned row, then that no generated row
-- changed the source it was generated from. The rules of each table's rows are one predicate over
-- the row, built once a table from the contract.
CREATE OR REPLACE FUNCTION velorin.dataset_refusal(p_tables jsonb, p_owner uuid)
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = ''
AS $$
DECLARE
  v_owner text := p_owner::text;
  v_rows bigint := 0;
  v_list jsonb;
  v_foreign boolean := false;
  v_bad boolean;
  v_table_foreign boolean;
  v_table record;
BEGIN
  IF jsonb_typeof(p_tables) IS DISTINCT FROM 'object'
     OR (SELECT count(*) FROM jsonb_object_keys(p_tables)) <> 17
     OR EXISTS (SELECT 1 FROM velorin.sync_columns() c WHERE NOT p_tables ? c.table_name) THEN
    RETURN 'VL_INVALID_PAYLOAD';
  END IF;

  -- Table by table: a list; at most 50,000 rows so far, counted before the table's rows are
  -- looked at; every row an object with exactly its table's columns; every cell null only where
  -- allowed, integers within ±(2^53 − 1) written as integers (the number's scale is 0: 16.0 is
  -- refused, 1e1 is 10), texts elsewhere, no empty key. All of these are the same refusal, so the
  -- first one found answers. The owner column is checked apart: a wrong owner is refused as such
  -- only when no table breaks a rule of its shape.
  FOR v_table IN
    SELECT c.table_name, bool_or(c.owned) AS owned,
           array_agg(c.column_name ORDER BY c.column_position) AS names,
           string_agg(CASE
                        WHEN c.owned AND c.column_name = 'user_id' THEN 'r ? ''user_id'''
                        WHEN c.is_integer THEN
                          format('CASE jsonb_typeof(r -> %1$L) WHEN ''number'' THEN scale((r -> %1$L)::numeric) = 0 '
                                 'AND abs((r -> %1$L)::numeric) <= 9007199254740991 WHEN ''null'' THEN %2$s '
                                 'ELSE false END', c.column_name,
                                 CASE WHEN c.is_nullable AND NOT c.is_key THEN 'true' ELSE 'false' END)
                        WHEN c.is_key THEN
                          format('(jsonb_typeof(r -> %1$L) = ''string'' AND r ->> %1$L <> '''')', c.column_name)
                        WHEN c.is_nullable THEN format('jsonb_typeof(r -> %L) IN (''string'', ''null'')', c.column_name)
                        ELSE format('jsonb_typeof(r -> %L) = ''string''', c.column_name)
                      END, ' AND ' ORDER BY c.column_position) AS cells
    FROM velorin.sync_columns() c
    GROUP BY c.table_name
    ORDER BY min(c.table_position)
  LOOP
    v_list := p_tables -> v_table.table_name;
    IF jsonb_typeof(v_list) <> 'array' THEN
      RETURN 'VL_INVALID_PAYLOAD';
    END IF;
    v_rows := v_rows + jsonb_array_length(v_list);
    IF v_rows > 50000 THEN
      RETURN 'VL_INVALID_PAYLOAD';
    END IF;
    EXECUTE format('SELECT coalesce(bool_or(NOT coalesce(CASE WHEN jsonb_typeof(r) = ''object'' '
                   'THEN r - $2 = ''{}''::jsonb AND %s ELSE false END, false)), false), '
                   'coalesce(bool_or(%s), false) FROM jsonb_array_elements($1) r',
                   v_table.cells, CASE WHEN v_table.owned THEN '(r -> ''user_id'') IS DISTINCT FROM $3' ELSE 'false' END)
      INTO v_bad, v_table_foreign
      USING v_list, v_table.names, to_jsonb(v_owner);
    IF v_bad THEN
      RETURN 'VL_INVALID_PAYLOAD';
    END IF;
    v_foreign := v_foreign OR v_table_foreign;
  END LOOP;
  IF v_foreign THEN
    RETURN 'VL_OWNER_MISMATCH';
  END IF;

  -- A generated row keeps the source it was generated from (a rule and a date, a template and a
  -- week) for as long as both name one.
  IF EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'course_sessions') r
       JOIN velorin.course_sessions s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.rule_id IS NOT NULL AND r ->> 'rule_id' IS NOT NULL
         AND (s.rule_id, s.origin_date) IS DISTINCT FROM (r ->> 'rule_id', r ->> 'origin_date'))
     OR EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'schedules') r
       JOIN velorin.schedules s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.rule_id IS NOT NULL AND r ->> 'rule_id' IS NOT NULL
         AND (s.rule_id, s.origin_date) IS DISTINCT FROM (r ->> 'rule_id', r ->> 'origin_date'))
     OR EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'assignment_instances') r
       JOIN velorin.assignment_instances s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.template_id IS NOT NULL AND r ->> 'template_id' IS NOT NULL
         AND (s.template_id, s.source_week) IS DISTINCT FROM (r ->> 'template_id', (r ->> 'source_week')::bigint)) THEN
    RETURN 'VL_IDENTITY_CONFLICT';
  END IF;
  RETURN NULL;
END;
$$;

-- Replaces the owner's rows of the 17 tables by the dataset: every table's rows deleted, then
-- each table filled in contract order by one statement, its rows in the order given (so that a
-- repeated id or source is found at the same row as before). The week lists get their owner
-- once, not a default evaluated a row.
CREATE OR REPLACE FUNCTION velorin.replace_dataset(p_tables jsonb, p_owner uuid)
RETURNS void
LANGUAGE plpgsql VOLATILE
SET search_path = ''
AS $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT c.table_name, bool_or(c.owned) AS owned, min(c.table_position) AS position
           FROM velorin.sync_columns() c GROUP BY c.table_name ORDER BY position DESC LOOP
    IF t.owned THEN
      EXECUTE format('DELETE FROM velorin.%I WHERE user_id = $1', t.table_name) USING p_owner::text;
    ELSE
      EXECUTE format('DELETE FROM velorin.%I WHERE owner_id = $1', t.table_name) USING p_owner;
    END IF;
  END LOOP;
  FOR t IN SELECT c.table_name, bool_or(c.owned) AS owned,
                  string_agg(quote_ident(c.column_name), ', ' ORDER BY c.column_position) AS names,
                  string_agg(quote_ident(c.column_name) || ' ' || CASE WHEN c.is_integer THEN 'bigint' ELSE 'text' END,
                             ', ' ORDER BY c.column_position) AS typed,
                  min(c.table_position) AS position
           FROM velorin.sync_columns() c GROUP BY c.table_name ORDER BY position LOOP
    IF t.owned THEN
      EXECUTE format('INSERT INTO velorin.%I (%s) SELECT %s FROM jsonb_to_recordset($1) AS r (%s)',
                     t.table_name, t.names, t.names, t.typed)
        USING p_tables -> t.table_name;
    ELSE
      EXECUTE format('INSERT INTO velorin.%I (owner_id, %s) SELECT $2, %s FROM jsonb_to_recordset($1) AS r (%s)',
                     t.table_name, t.names, t.names, t.typed)
        USING p_tables -> t.table_name, p_owner;
    END IF;
  END LOOP;
END;
$$;
